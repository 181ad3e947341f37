// Self-registration through DllRegisterServer and DllUnregisterServer: the
// nine keys with their values, registering twice, unregistering trees that
// others added to, unregistering twice. Runs against the registry layer on
// Linux and against the real registry on Windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/module_path.h"
#include "shell/module_handle.h"
#include "shell/registration.h"
#include "support/registry_probe.h"

namespace {

using tivel::testing::AddKey;
using tivel::testing::KeyExists;
using tivel::testing::ReadTree;
using tivel::testing::RegistryEntry;

// Registers and unregisters the component and compares the three key trees it owns with a list
// built from these constants. AddKey plays the part of other programs that change or extend the
// trees between the calls. The fixture unregisters before and after each test, so each starts
// without the trees whatever an earlier run left behind.
constexpr char kClassKey[] = "CLSID\\{4FF2487F-82EA-4875-8CF8-9F36446164CE}";
constexpr char kClassIdText[] = "{4FF2487F-82EA-4875-8CF8-9F36446164CE}";
constexpr char kModuleKey[] = "TivelManagerComponent.Module";
constexpr char kModule1Key[] = "TivelManagerComponent.Module.1";
constexpr char kDescription[] = "Tivel Manager Component";

// Asks the platform for the path by the module's own handle, so the expected value follows
// wherever the library was built or installed.
std::string ModulePath() {
  char path[512];
  EXPECT_TRUE(tivel::platform::GetModulePath(tivel::moduleHandle, path, sizeof path));
  return path;
}

std::string Join(const std::string& key, const char* subkey) { return key + "\\" + subkey; }

// The three trees as registration must leave them, with no named value
// anywhere (so no threading model under InprocServer32).
std::vector<RegistryEntry> ExpectedTrees() {
  const std::string classKey = kClassKey;
  return {
      {classKey, kDescription, 0},
      {Join(classKey, "InprocServer32"), ModulePath(), 0},
      {Join(classKey, "ProgID"), kModule1Key, 0},
      {Join(classKey, "VersionIndependentProgID"), kModuleKey, 0},
      {kModuleKey, kDescription, 0},
      {Join(kModuleKey, "CLSID"), kClassIdText, 0},
      {Join(kModuleKey, "CurVer"), kModule1Key, 0},
      {kModule1Key, kDescription, 0},
      {Join(kModule1Key, "CLSID"), kClassIdText, 0},
  };
}

// Reads only the component's own three roots, because a real registry holds many other classes
// beside them.
std::vector<RegistryEntry> RegisteredTrees() {
  std::vector<RegistryEntry> entries;
  for (const char* root : {kClassKey, kModuleKey, kModule1Key}) {
    std::vector<RegistryEntry> tree = ReadTree(root);
    entries.insert(entries.end(), tree.begin(), tree.end());
  }
  return entries;
}

// Takes both lists by value to sort them by path, so the order in which the registry enumerates
// keys does not matter. A difference in size ends the comparison before the loop could index past
// the shorter list.
void ExpectSameEntries(std::vector<RegistryEntry> actual, std::vector<RegistryEntry> expected) {
  auto byPath = [](const RegistryEntry& a, const RegistryEntry& b) { return a.path < b.path; };
  std::sort(actual.begin(), actual.end(), byPath);
  std::sort(expected.begin(), expected.end(), byPath);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].path, expected[i].path);
    EXPECT_EQ(actual[i].value, expected[i].value) << actual[i].path;
    EXPECT_EQ(actual[i].namedValues, expected[i].namedValues) << actual[i].path;
  }
}

class Registration : public ::testing::Test {
 protected:
  // This relies on unregistering being a success when nothing is registered, which is the usual
  // case here.
  void SetUp() override { ASSERT_EQ(DllUnregisterServer(), S_OK); }
  void TearDown() override { EXPECT_EQ(DllUnregisterServer(), S_OK); }
};

TEST_F(Registration, WritesTheNineKeysAndValues) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ExpectSameEntries(RegisteredTrees(), ExpectedTrees());
}

TEST_F(Registration, RegisteringTwiceLeavesTheSameKeys) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ExpectSameEntries(RegisteredTrees(), ExpectedTrees());
}

TEST_F(Registration, RegisteringAgainRestoresChangedValues) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // The key already exists, so this replaces its default value; registering again must write over
  // it and not skip keys it finds.
  AddKey(Join(kClassKey, "InprocServer32"), "elsewhere.dll");
  AddKey(Join(kModuleKey, "CurVer"), "TivelManagerComponent.Module.9");
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ExpectSameEntries(RegisteredTrees(), ExpectedTrees());
}

TEST_F(Registration, UnregisteringRemovesTheTreesWithWhatOthersAdded) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Added keys several levels deep force the deletion to work from the bottom up, since a key with
  // subkeys cannot be deleted directly.
  AddKey(Join(kClassKey, "InprocServer32\\Extra\\Deeper"), "added by others");
  AddKey(Join(kClassKey, "Implemented Categories\\{00000000-0000-0000-0000-000000000001}"), "");
  AddKey(Join(kModuleKey, "Shell\\Open\\Command"), "tool.exe");
  AddKey(Join(kModule1Key, "Other"), "");
  // Differs from the component's class only in the last digit, CF for CE, and must survive.
  const std::string neighbour = "CLSID\\{4FF2487F-82EA-4875-8CF8-9F36446164CF}";
  AddKey(neighbour, "a class next door");

  EXPECT_EQ(DllUnregisterServer(), S_OK);
  for (const char* root : {kClassKey, kModuleKey, kModule1Key}) EXPECT_FALSE(KeyExists(root));
  EXPECT_TRUE(KeyExists(neighbour));
  // "CLSID" is shared with other classes, so unregistering may remove the class key below it but
  // not the parent.
  EXPECT_TRUE(KeyExists("CLSID"));

  EXPECT_EQ(DllUnregisterServer(), S_OK);
  // DeleteKeyTree itself reports a missing tree, while the unregistration just above counted the
  // same condition as success.
  EXPECT_EQ(tivel::DeleteKeyTree(tivel::platform::ClassesRoot(), kClassKey),
            tivel::platform::kRegistryNotFound);
  // The neighbour is not among the trees the fixture removes, so the test deletes it itself.
  EXPECT_EQ(tivel::DeleteKeyTree(tivel::platform::ClassesRoot(), neighbour.c_str()),
            tivel::platform::kRegistryOk);
}

}  // namespace
