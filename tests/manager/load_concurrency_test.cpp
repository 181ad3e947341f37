// Loads in separate managers share nothing: two threads, each with its own
// manager, load different scenes (one from a file, one from memory, each
// also cut short) over and over and must always get the state that a
// single-threaded load gives.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/scene_fixtures.h"

namespace {

using namespace tivel;
using namespace tivel::testing;

constexpr int kRounds = 1000;

// The outcome of one load: its result code and the snapshot of the manager afterwards. A refused
// load has a state to compare too, so a failure that leaves something different behind counts as a
// mismatch.
struct Expected {
  HRESULT result;
  std::string state;
};

struct Workload {
  std::vector<uint8_t> complete;
  std::vector<uint8_t> cut;  // cut short inside the geometry sets
  std::vector<std::string> names;
};

Workload MakeWorkload(SceneDescription scene) {
  Workload work;
  work.complete = WriteScene(scene);
  // The cut is measured from the end, so the image stops 97 bytes early whatever the scene's size.
  // The test relies on that point lying where the loader answers MGR_E_FORMAT.
  work.cut = CutImage(work.complete, work.complete.size() - 97);
  work.names = NamesOf(scene);
  return work;
}

// Differs from RichScene in version, factors, list lengths and the order of its geometry sets, so
// data leaking from one load into the other changes a snapshot. The swap needs RichScene to have
// at least three sets.
SceneDescription OtherScene() {
  SceneDescription scene = RichScene();
  scene.minorVersion = 1;
  scene.listenerFactors = ListenerFactors{9, 8, 7};
  scene.environments.resize(1);
  scene.sources.push_back({"extra", SampleSource(40)});
  std::swap(scene.geometrySets[0], scene.geometrySets[2]);
  return scene;
}

TEST(LoadConcurrency, ManagersLoadingAtOnceDoNotDisturbEachOther) {
  const Workload fromFile = MakeWorkload(RichScene());
  const Workload fromMemory = MakeWorkload(OtherScene());
  const TempFile completeFile(fromFile.complete);
  const TempFile cutFile(fromFile.cut);

  // What each load gives when nothing else runs.
  auto expect = [](const Workload& work, const std::vector<uint8_t>& bytes, bool file) {
    // The expected state comes from a fresh manager, while the threads reuse theirs, so a match
    // also shows that nothing of the previous round remains.
    ManagerPtr manager = NewManager();
    const HRESULT result = file ? LoadFromFile(*manager, bytes) : LoadFromMemory(*manager, bytes);
    return Expected{result, SnapshotState(manager->State(), work.names)};
  };
  const Expected fileComplete = expect(fromFile, fromFile.complete, true);
  const Expected fileCut = expect(fromFile, fromFile.cut, true);
  const Expected memoryComplete = expect(fromMemory, fromMemory.complete, false);
  const Expected memoryCut = expect(fromMemory, fromMemory.cut, false);
  ASSERT_EQ(fileComplete.result, S_OK);
  ASSERT_EQ(memoryComplete.result, S_OK);
  ASSERT_EQ(fileCut.result, MGR_E_FORMAT);
  ASSERT_EQ(memoryCut.result, MGR_E_FORMAT);
  ASSERT_NE(fileComplete.state, memoryComplete.state);

  std::atomic<int> mismatches{0};
  // Both threads spin on this flag until the two exist; otherwise the first could be far ahead
  // before the second starts.
  std::atomic<bool> go{false};
  auto run = [&](bool file) {
    ManagerPtr manager = NewManager();
    const Workload& work = file ? fromFile : fromMemory;
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      // Rounds 0 and 1 load the complete image, round 2 the cut one, and so on: a complete load
      // follows both a successful and a refused one.
      const bool complete = round % 3 != 2;
      const HRESULT result =
          file ? manager->LoadScene(complete ? completeFile.path() : cutFile.path(),
                                    SCENE_SOURCE_FILE)
               : LoadFromMemory(*manager, complete ? work.complete : work.cut);
      const Expected& expected =
          file ? (complete ? fileComplete : fileCut) : (complete ? memoryComplete : memoryCut);
      if (result != expected.result ||
          SnapshotState(manager->State(), work.names) != expected.state) {
        ++mismatches;
      }
    }
  };
  std::thread fileThread(run, true);
  std::thread memoryThread(run, false);
  go = true;
  fileThread.join();
  memoryThread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
