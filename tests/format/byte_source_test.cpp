// ByteSource: whole-item reads, seeks and the end of the data, the same in
// file and memory mode; file mode's buffering checked against memory mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "format/byte_source.h"
#include "platform/heap.h"
#include "support/byte_sources.h"
#include "support/scene_fixtures.h"

namespace {

using namespace tivel;
using tivel::testing::Mode;
using tivel::testing::ModeName;
using tivel::testing::SourceOver;
using tivel::testing::TempFile;

// `size` bytes of a counting pattern whose bytes 4 to 7 hold size - 8, so
// that the memory image's readable length is exactly `size`.
std::vector<uint8_t> ImageOf(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  const auto riffSize = static_cast<uint32_t>(size - 8);
  std::memcpy(bytes.data() + 4, &riffSize, 4);
  return bytes;
}

class ByteSourceModes : public ::testing::TestWithParam<Mode> {};
INSTANTIATE_TEST_SUITE_P(BothModes, ByteSourceModes, ::testing::Values(Mode::kMemory, Mode::kFile),
                         [](const auto& info) { return ModeName(info.param); });

TEST_P(ByteSourceModes, ReadsWholeItemsOnly) {
  SourceOver source(ImageOf(40), GetParam());
  EXPECT_EQ(source->Length(), 40);
  uint8_t item[28];
  // 30 bytes remain: one 28-byte item, leaving 2.
  ASSERT_EQ(source->SeekSource(10, SeekOrigin::kStart), 0);
  ASSERT_EQ(source->ReadItems(item, 28, 1), 1);
  EXPECT_EQ(std::memcmp(item, source.bytes().data() + 10, 28), 0);
  EXPECT_EQ(source->Position(), 38);
  // 20 remain: no item, and the position stays.
  ASSERT_EQ(source->SeekSource(20, SeekOrigin::kStart), 0);
  std::memset(item, 0xAA, sizeof item);
  EXPECT_EQ(source->ReadItems(item, 28, 1), 0);
  EXPECT_EQ(source->Position(), 20);
  EXPECT_EQ(item[0], 0xAA);
  // 3 items of 4 with 10 remaining: 2 items, 8 bytes; the third untouched.
  ASSERT_EQ(source->SeekSource(30, SeekOrigin::kStart), 0);
  uint32_t words[3] = {0, 0, 0xDEADBEEF};
  EXPECT_EQ(source->ReadItems(words, 4, 3), 2);
  EXPECT_EQ(source->Position(), 38);
  EXPECT_EQ(std::memcmp(words, source.bytes().data() + 30, 8), 0);
  EXPECT_EQ(words[2], 0xDEADBEEF);
  // The last byte is readable.
  uint8_t last[2];
  ASSERT_EQ(source->ReadItems(last, 1, 5), 2);
  EXPECT_EQ(last[1], source.bytes()[39]);
  EXPECT_EQ(source->ReadItems(last, 1, 1), 0);
}

TEST_P(ByteSourceModes, SeeksPastTheEndAreAcceptedBeforeTheStartRefused) {
  SourceOver source(ImageOf(16), GetParam());
  uint8_t byte = 0;
  ASSERT_EQ(source->SeekSource(100, SeekOrigin::kStart), 0);
  EXPECT_EQ(source->ReadItems(&byte, 1, 1), 0);
  EXPECT_EQ(source->Position(), 100);
  ASSERT_EQ(source->SeekSource(-90, SeekOrigin::kCurrent), 0);
  ASSERT_EQ(source->ReadItems(&byte, 1, 1), 1);
  EXPECT_EQ(byte, source.bytes()[10]);
  EXPECT_EQ(source->SeekSource(-12, SeekOrigin::kCurrent), -1);
  EXPECT_EQ(source->SeekSource(-1, SeekOrigin::kStart), -1);
  EXPECT_EQ(source->SeekSource(INT64_MAX, SeekOrigin::kCurrent), -1);
  EXPECT_EQ(source->Position(), 11);
}

TEST_P(ByteSourceModes, SeekFromTheEndOnlyInFileMode) {
  SourceOver source(ImageOf(16), GetParam());
  ASSERT_EQ(source->SeekSource(5, SeekOrigin::kStart), 0);
  if (GetParam() == Mode::kMemory) {
    EXPECT_EQ(source->SeekSource(-4, SeekOrigin::kEnd), -1);
    EXPECT_EQ(source->Position(), 5);
  } else {
    EXPECT_EQ(source->SeekSource(-4, SeekOrigin::kEnd), 0);
    EXPECT_EQ(source->Position(), 12);
  }
}

TEST_P(ByteSourceModes, RecordsCountOnceTheirKeptBytesAreThere) {
  // Records of 10 bytes keeping 6: the third record's first 6 bytes end 2
  // bytes before the end, its last 4 are missing.
  SourceOver source(ImageOf(8 + 10 + 10 + 6 + 2), GetParam());
  ASSERT_EQ(source->SeekSource(8, SeekOrigin::kStart), 0);
  uint8_t kept[4][6] = {};
  EXPECT_EQ((source->ReadRecords<6, 10>(kept, 4)), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::memcmp(kept[k], source.bytes().data() + 8 + 10 * k, 6), 0) << k;
  }
  EXPECT_EQ(kept[3][0], 0);
  EXPECT_EQ(source->Position(), 8 + 30);
  // With one byte fewer the third record does not count.
  SourceOver shorter(ImageOf(8 + 10 + 10 + 5), GetParam());
  ASSERT_EQ(shorter->SeekSource(8, SeekOrigin::kStart), 0);
  EXPECT_EQ((shorter->ReadRecords<6, 10>(kept, 4)), 2);
  EXPECT_EQ(shorter->Position(), 8 + 20);
}

TEST(ByteSource, MemoryImageEndsAtItsRiffSize) {
  std::vector<uint8_t> bytes = ImageOf(64);
  const uint32_t riffSize = 20;  // readable length 28 of the 64 bytes held
  std::memcpy(bytes.data() + 4, &riffSize, 4);
  ByteSource source;
  source.SelectSource(SCENE_SOURCE_MEMORY, bytes.data());
  ASSERT_EQ(source.OpenSource(), S_OK);
  EXPECT_EQ(source.Length(), 28);
  uint8_t buffer[64];
  EXPECT_EQ(source.ReadItems(buffer, 1, 64), 28);
}

TEST(ByteSource, ImageOfKnownLengthIgnoresItsRiffSize) {
  // A RIFF size that claims more bytes than are held must not be trusted,
  // nor one that claims fewer.
  for (const uint32_t riffSize : {0xFFFFFFF0u, 4u}) {
    SCOPED_TRACE(riffSize);
    std::vector<uint8_t> bytes = ImageOf(40);
    std::memcpy(bytes.data() + 4, &riffSize, 4);
    ByteSource source;
    source.SelectImage(bytes.data(), 30);
    ASSERT_EQ(source.OpenSource(), S_OK);
    EXPECT_EQ(source.Length(), 30);
    uint8_t buffer[40];
    EXPECT_EQ(source.ReadItems(buffer, 1, 40), 30);
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), 30), 0);
    EXPECT_EQ(source.ReadItems(buffer, 1, 1), 0);
  }
  ByteSource empty;
  empty.SelectImage(nullptr, 0);
  EXPECT_EQ(empty.OpenSource(), MGR_E_OPEN);
}

TEST(ByteSource, OpenFailures) {
  ByteSource source;
  source.SelectSource(SCENE_SOURCE_MEMORY, nullptr);
  EXPECT_EQ(source.OpenSource(), MGR_E_OPEN);
  source.SelectSource(SCENE_SOURCE_FILE, "/nonexistent/scene.tvl");
  EXPECT_EQ(source.OpenSource(), MGR_E_OPEN);

  const TempFile file(ImageOf(16));
  source.SelectSource(SCENE_SOURCE_FILE, file.path());
  tivel::testing::FailAllocationAt(1);
  EXPECT_EQ(source.OpenSource(), E_OUTOFMEMORY);
  tivel::testing::FailAllocationAt(0);
  ASSERT_EQ(source.OpenSource(), S_OK);
  source.CloseSource();
  source.CloseSource();
}

// OpenSource on a thread, so that an open that waits fails the test rather
// than hanging the suite; `release` ends such a wait before the thread is
// joined.
HRESULT OpenWithDeadline(const char* path, const std::function<void()>& release) {
  std::future<HRESULT> opened = std::async(std::launch::async, [path] {
    ByteSource source;
    source.SelectSource(SCENE_SOURCE_FILE, path);
    return source.OpenSource();
  });
  if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << path << ": the open waited";
    release();
  }
  return opened.get();
}

#if !defined(_WIN32)
// A FIFO that no process writes to, a folder, devices and a socket are no
// scene files: each is refused at once, without waiting and without being
// read.
TEST(ByteSource, RefusesWhatIsNotARegularFileAtOnce) {
  char folder[] = "/tmp/tivel-special-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = std::string(folder) + "/socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  // A writer lets a waiting open of the FIFO go on.
  const auto openFifoWriter = [&fifo] {
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  };
  const auto nothing = [] {};
  EXPECT_EQ(OpenWithDeadline(fifo.c_str(), openFifoWriter), MGR_E_OPEN);
  EXPECT_EQ(OpenWithDeadline(folder, nothing), MGR_E_OPEN);
  EXPECT_EQ(OpenWithDeadline("/dev/null", nothing), MGR_E_OPEN);
  EXPECT_EQ(OpenWithDeadline("/dev/zero", nothing), MGR_E_OPEN);
  EXPECT_EQ(OpenWithDeadline(socketPath.c_str(), nothing), MGR_E_OPEN);

  close(listener);
  unlink(socketPath.c_str());
  unlink(fifo.c_str());
  rmdir(folder);
}
#else
TEST(ByteSource, RefusesWhatIsNotARegularFileAtOnce) {
  EXPECT_EQ(OpenWithDeadline("NUL", [] {}), MGR_E_OPEN);
  EXPECT_EQ(OpenWithDeadline(".", [] {}), MGR_E_OPEN);
}
#endif

// File mode buffers and reads big blocks straight into the destination;
// every sequence of operations must give what memory mode gives.
TEST(ByteSource, FileModeAgreesWithMemoryModeOnRandomOperations) {
  const std::vector<uint8_t> bytes = ImageOf(700 * 1024 + 13);
  SourceOver memory(bytes, Mode::kMemory);
  SourceOver file(bytes, Mode::kFile);
  std::mt19937 random(12345);
  const auto length = static_cast<int64_t>(bytes.size());
  std::vector<uint8_t> fromMemory(length + 64), fromFile(length + 64);
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const int kind = static_cast<int>(random() % 10);
    if (kind < 2) {
      const int64_t offset = static_cast<int64_t>(random() % (length + 100));
      ASSERT_EQ(memory->SeekSource(offset, SeekOrigin::kStart),
                file->SeekSource(offset, SeekOrigin::kStart));
    } else if (kind < 4) {
      const int64_t offset = static_cast<int64_t>(random() % 200000) - 100000;
      ASSERT_EQ(memory->SeekSource(offset, SeekOrigin::kCurrent),
                file->SeekSource(offset, SeekOrigin::kCurrent));
    } else if (kind < 8) {
      // Mostly small items, sometimes blocks larger than the buffer.
      const int64_t itemSize = 1 + static_cast<int64_t>(random() % 44);
      const int64_t count =
          kind == 7 ? static_cast<int64_t>(random() % 20000) : static_cast<int64_t>(random() % 8);
      const int64_t bytesWanted = std::min<int64_t>(itemSize * count, length);
      const int64_t items = bytesWanted / itemSize;
      const int64_t a = memory->ReadItems(fromMemory.data(), itemSize, items);
      const int64_t b = file->ReadItems(fromFile.data(), itemSize, items);
      ASSERT_EQ(a, b);
      ASSERT_EQ(std::memcmp(fromMemory.data(), fromFile.data(), a * itemSize), 0);
    } else {
      // The loader's records: 44 bytes, of which 32 are kept.
      const int64_t count = static_cast<int64_t>(random() % (kind == 9 ? 20000 : 10));
      const int64_t records = std::min<int64_t>(count, length / 44);
      const int64_t a = memory->ReadRecords<32, 44>(fromMemory.data(), records);
      const int64_t b = file->ReadRecords<32, 44>(fromFile.data(), records);
      ASSERT_EQ(a, b);
      ASSERT_EQ(std::memcmp(fromMemory.data(), fromFile.data(), a * 32), 0);
    }
    ASSERT_EQ(memory->Position(), file->Position());
  }
}

}  // namespace
