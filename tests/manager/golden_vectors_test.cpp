// The golden vectors: every build, the Windows DLL's sources under Wine
// included, answers the golden query script bit for bit as the Linux build
// did when it wrote tests/data/golden_*. A difference after an intended
// change of answers: rerun golden_generator (see its header).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/golden_queries.h"

namespace {

using tivel::golden::Answer;

std::string DataPath(const std::string& name, const char* extension) {
  return std::string(TIVEL_TEST_DATA_DIR) + "/" + name + extension;
}

void ExpectSameAnswers(const std::vector<Answer>& actual, const std::vector<Answer>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  int reported = 0;
  for (std::size_t step = 0; step < actual.size() && reported < 5; ++step) {
    if (actual[step] == expected[step]) continue;
    ++reported;
    ADD_FAILURE() << "expected "
                  << tivel::golden::Describe(static_cast<int32_t>(step), expected[step])
                  << "\n     got "
                  << tivel::golden::Describe(static_cast<int32_t>(step), actual[step]);
  }
}

class GoldenVectors : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tivel::golden::Read(DataPath(GetParam(), ".vectors"), &vectors_));
    void* out = nullptr;
    ASSERT_EQ(TivelManagerCreate(&out), S_OK);
    manager_ = static_cast<ITivelManager*>(out);
  }
  void TearDown() override {
    if (manager_ != nullptr) manager_->Release();
  }

  tivel::golden::Vectors vectors_;
  ITivelManager* manager_ = nullptr;
};

TEST_P(GoldenVectors, SceneFromFileAnswersAsRecorded) {
  const std::string path = DataPath(GetParam(), ".tvl");
  ASSERT_EQ(manager_->LoadScene(path.c_str(), SCENE_SOURCE_FILE), S_OK);
  ExpectSameAnswers(tivel::golden::Run(*manager_, vectors_.script), vectors_.answers);
}

TEST_P(GoldenVectors, SceneFromMemoryAnswersAsRecorded) {
  const std::vector<uint8_t> image = tivel::golden::ReadSceneBytes(DataPath(GetParam(), ".tvl"));
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(manager_->LoadScene(image.data(), SCENE_SOURCE_MEMORY), S_OK);
  ExpectSameAnswers(tivel::golden::Run(*manager_, vectors_.script), vectors_.answers);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenVectors, ::testing::ValuesIn(tivel::golden::kSceneNames),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
