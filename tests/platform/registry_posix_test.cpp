// The Linux stand-ins for the platform: the in-process registry, the module
// path from the dynamic loader, and registration over them where Windows
// cannot be made to fail (a module path that does not fit, an exhausted
// heap).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <tivelman/tivelman.h>

#include <cstring>
#include <string>

#include "platform/heap.h"
#include "platform/module_path.h"
#include "platform/registry.h"
#include "shell/module_handle.h"
#include "support/registry_probe.h"

namespace {

namespace platform = tivel::platform;
using platform::RegistryKey;
using tivel::testing::ReadTree;
using tivel::testing::RegistryEntry;

// Drives the in-process registry first through its own calls and then through DllRegisterServer
// and DllUnregisterServer, with allocations made to fail and module paths that do not fit, and
// ends with the module path lookup itself. The fixture empties the registry before and after its
// tests, so ReadTree of the empty path lists just what the test at hand made. An armed allocation
// failure or an overridden module path is state outside the fixture, which a test must switch off
// again before it goes on.
constexpr char kClassKey[] = "CLSID\\{4FF2487F-82EA-4875-8CF8-9F36446164CE}";

class RegistryLayer : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::ClearRegistry(); }
  void TearDown() override { platform::testing::ClearRegistry(); }

  // Opens or creates the path below the classes root and hands the open handle to the caller, who
  // must close it. A failed creation is recorded without stopping the test.
  static RegistryKey Create(const char* path) {
    RegistryKey key = nullptr;
    EXPECT_EQ(platform::CreateKey(platform::ClassesRoot(), path, &key), platform::kRegistryOk);
    return key;
  }
};

TEST_F(RegistryLayer, CreatesKeysOnThePathAndFindsThemWithoutCase) {
  platform::CloseKey(Create("Alpha\\Beta\\Gamma"));
  RegistryKey key = nullptr;
  ASSERT_EQ(platform::OpenKey(platform::ClassesRoot(), "alpha\\BETA", &key), platform::kRegistryOk);
  char name[8];
  // The full path made three nested keys, so the second level, reached here in another case, has
  // "Gamma" as its subkey 0, spelled as it was created.
  EXPECT_EQ(platform::EnumerateSubkey(key, 0, name, sizeof name), platform::kRegistryOk);
  EXPECT_STREQ(name, "Gamma");
  platform::CloseKey(key);
  // Creating an existing key opens it; nothing is duplicated.
  platform::CloseKey(Create("ALPHA\\beta"));
  // Alpha, Alpha\Beta and Alpha\Beta\Gamma. Had the path in other case made new keys, there would
  // be five.
  EXPECT_EQ(ReadTree("").size(), 3u);
}

TEST_F(RegistryLayer, EnumeratesSubkeysInNameOrderByIndex) {
  RegistryKey key = Create("Parent");
  // Created out of order and in mixed case on purpose: comparing plain bytes would list "Bravo"
  // and "Charlie" before "alpha".
  for (const char* child : {"delta", "Bravo", "alpha", "Charlie"}) {
    RegistryKey created = nullptr;
    ASSERT_EQ(platform::CreateKey(key, child, &created), platform::kRegistryOk);
    platform::CloseKey(created);
  }
  char name[platform::kMaxKeyNameLength + 1];
  std::string order;
  uint32_t index = 0;
  // The loop ends on any result but success, so the check after it, with index now 4, proves that
  // the end of the list stopped it and not an error.
  while (platform::EnumerateSubkey(key, index, name, sizeof name) == platform::kRegistryOk) {
    order += std::string(name) + " ";
    ++index;
  }
  EXPECT_EQ(order, "alpha Bravo Charlie delta ");
  EXPECT_EQ(platform::EnumerateSubkey(key, index, name, sizeof name),
            platform::kRegistryNoMoreItems);
  // "Charlie" and its terminator need 8 bytes.
  EXPECT_EQ(platform::EnumerateSubkey(key, 2, name, 7), platform::kRegistryMoreData);
  EXPECT_EQ(platform::EnumerateSubkey(key, 2, name, 8), platform::kRegistryOk);
  platform::CloseKey(key);
}

TEST_F(RegistryLayer, KeepsOneDefaultValueWithItsText) {
  RegistryKey key = Create("Valued");
  char text[16];
  // A new key has no default value at all, which is reported differently from an empty text.
  EXPECT_EQ(platform::testing::ReadDefaultValue(key, text, sizeof text),
            platform::kRegistryNotFound);
  ASSERT_EQ(platform::SetDefaultValue(key, "first"), platform::kRegistryOk);
  ASSERT_EQ(platform::SetDefaultValue(key, "second"), platform::kRegistryOk);
  // "second" has six characters and needs 7 bytes with its terminator, so 6 is refused and 7 is
  // just enough. Reading it also shows that the later value replaced "first".
  EXPECT_EQ(platform::testing::ReadDefaultValue(key, text, 6), platform::kRegistryMoreData);
  ASSERT_EQ(platform::testing::ReadDefaultValue(key, text, 7), platform::kRegistryOk);
  EXPECT_STREQ(text, "second");
  platform::CloseKey(key);
}

TEST_F(RegistryLayer, DeletesOnlyKeysWithoutSubkeys) {
  platform::CloseKey(Create("Top\\Middle\\Leaf"));
  const RegistryKey root = platform::ClassesRoot();
  // A key with a subkey cannot go, so the path has to be taken down from the leaf upwards.
  // DeleteKeyTree exists for the same reason.
  EXPECT_EQ(platform::DeleteKey(root, "Top"), platform::kRegistryAccessDenied);
  EXPECT_EQ(platform::DeleteKey(root, "Top\\Middle"), platform::kRegistryAccessDenied);
  EXPECT_EQ(platform::DeleteKey(root, "Top\\Middle\\Leaf"), platform::kRegistryOk);
  EXPECT_EQ(platform::DeleteKey(root, "Top\\Middle\\Leaf"), platform::kRegistryNotFound);
  EXPECT_EQ(platform::DeleteKey(root, "Top\\Middle"), platform::kRegistryOk);
  RegistryKey key = nullptr;
  EXPECT_EQ(platform::OpenKey(root, "Top\\Middle", &key), platform::kRegistryNotFound);
  // Deleting the lower keys leaves the parent, which has neither a default value nor named values.
  EXPECT_EQ(ReadTree(""), (std::vector<RegistryEntry>{{"Top", std::nullopt, 0}}));
}

TEST_F(RegistryLayer, DeletedKeyStaysAValidHandleUntilClosed) {
  RegistryKey key = Create("Doomed");
  // The handle is still open when its key is deleted. From then on writing, creating below it and
  // enumerating report the deletion, yet the handle must still be closed.
  ASSERT_EQ(platform::DeleteKey(platform::ClassesRoot(), "Doomed"), platform::kRegistryOk);
  RegistryKey child = nullptr;
  char name[8];
  EXPECT_EQ(platform::SetDefaultValue(key, "x"), platform::kRegistryKeyDeleted);
  EXPECT_EQ(platform::CreateKey(key, "Child", &child), platform::kRegistryKeyDeleted);
  EXPECT_EQ(platform::EnumerateSubkey(key, 0, name, sizeof name), platform::kRegistryKeyDeleted);
  EXPECT_EQ(platform::CloseKey(key), platform::kRegistryOk);
  // A key of the same name made afterwards is a new, empty key.
  key = Create("Doomed");
  EXPECT_EQ(platform::EnumerateSubkey(key, 0, name, sizeof name), platform::kRegistryNoMoreItems);
  platform::CloseKey(key);
}

TEST_F(RegistryLayer, RefusesMalformedPathsWithoutCreatingAnything) {
  const std::string longest(platform::kMaxKeyNameLength, 'k');
  const std::string tooLong = longest + "k";
  // The last path starts with a valid name. Creating keys while walking the path would leave
  // "Fine" behind, so the empty tree below shows that the whole path is checked first.
  for (const std::string& path : {std::string("\\Leading"), std::string("Trailing\\"),
                                  std::string("Double\\\\Separator"), "Fine\\" + tooLong}) {
    RegistryKey key = nullptr;
    EXPECT_EQ(platform::CreateKey(platform::ClassesRoot(), path.c_str(), &key),
              platform::kRegistryInvalidParameter)
        << path;
    EXPECT_EQ(platform::OpenKey(platform::ClassesRoot(), path.c_str(), &key),
              platform::kRegistryInvalidParameter)
        << path;
  }
  EXPECT_TRUE(ReadTree("").empty());
  // A name of exactly the maximum length is still accepted, which puts the limit between this name
  // and the one a character longer.
  platform::CloseKey(Create(longest.c_str()));
  EXPECT_EQ(ReadTree("").size(), 1u);
}

TEST_F(RegistryLayer, RegistrationWritesNothingBesideItsNineKeys) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  std::vector<RegistryEntry> tree = ReadTree("");
  // Nine keys with a value each, and "CLSID", which is only made as the parent of the class key
  // and so has no value.
  ASSERT_EQ(tree.size(), 10u);
  EXPECT_EQ(tree[0], (RegistryEntry{"CLSID", std::nullopt, 0}));
  for (const RegistryEntry& entry : tree) {
    EXPECT_EQ(entry.value.has_value(), entry.path != "CLSID") << entry.path;
  }
}

// Every allocation of registration fails in turn: each attempt either
// writes all nine keys and says so, or reports failure.
TEST_F(RegistryLayer, RegistrationReportsEveryAllocationFailure) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::vector<RegistryEntry> complete = ReadTree("");
  // Each round makes a later allocation fail. Once failAt is past the number of allocations
  // registration makes, nothing fails, the call succeeds and the loop ends.
  for (int64_t failAt = 1;; ++failAt) {
    platform::testing::ClearRegistry();
    tivel::testing::FailAllocationAt(failAt);
    const HRESULT result = DllRegisterServer();
    // Disarmed before the tree is read, so that the failure can hit nothing but the registration.
    tivel::testing::FailAllocationAt(0);
    if (result == S_OK) {
      EXPECT_EQ(ReadTree(""), complete);
      // Success only in round 10 or later means that at least nine allocations failed in turn and
      // each failure was reported.
      EXPECT_GT(failAt, 9);
      break;
    }
    EXPECT_EQ(result, SELFREG_E_CLASS) << failAt;
    // A failed attempt may leave some of the keys behind; what it must not do is report failure
    // with all of them in place.
    EXPECT_NE(ReadTree(""), complete) << "failure reported for a complete registration";
    ASSERT_LT(failAt, 200) << "registration never succeeded";
  }
}

TEST_F(RegistryLayer, UnregistrationReportsTreesItCouldNotDelete) {
  for (int64_t failAt = 1;; ++failAt) {
    // Registered anew in each round, with no failure armed, because the failed attempt before may
    // have deleted part of the trees.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    tivel::testing::FailAllocationAt(failAt);
    const HRESULT result = DllUnregisterServer();
    tivel::testing::FailAllocationAt(0);
    if (result == S_OK) {
      EXPECT_EQ(ReadTree("").size(), 1u);  // "CLSID" alone
      break;
    }
    EXPECT_EQ(result, SELFREG_E_CLASS) << failAt;
    // "CLSID" alone counts as 1, so a reported failure must come with at least one key that really
    // was left.
    EXPECT_GT(ReadTree("").size(), 1u) << failAt;
    ASSERT_LT(failAt, 200) << "unregistration never succeeded";
  }
}

class ModulePathFit : public RegistryLayer, public ::testing::WithParamInterface<std::size_t> {
 protected:
  void TearDown() override {
    // The override goes before the base class clears the registry; left in place, it would change
    // the path that later tests register.
    platform::testing::OverrideModulePath(nullptr);
    RegistryLayer::TearDown();
  }
};

// The path buffer holds 512 bytes: 511 characters and the terminator.
TEST_P(ModulePathFit, PathIsRegisteredWholeOrNotAtAll) {
  const std::size_t length = GetParam();
  std::string path = "/opt/";
  // "/opt/" and ".dll" take 9 characters, so length 12 gets three of 'p' between them. A length
  // below 9 would make the unsigned subtraction wrap.
  path += std::string(length - path.size() - 4, 'p') + ".dll";
  ASSERT_EQ(path.size(), length);
  platform::testing::OverrideModulePath(path.c_str());

  const HRESULT result = DllRegisterServer();
  if (length <= 511) {
    EXPECT_EQ(result, S_OK);
    const std::vector<RegistryEntry> server = ReadTree(std::string(kClassKey) + "\\InprocServer32");
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0].value, path);
  } else {
    EXPECT_EQ(result, SELFREG_E_CLASS);
    // Not even "CLSID" exists, so the path is obtained before the first key is written.
    EXPECT_TRUE(ReadTree("").empty());
  }
}

// A short path, the longest that fits, the two lengths just past it and one far beyond the buffer.
INSTANTIATE_TEST_SUITE_P(Lengths, ModulePathFit, ::testing::Values(12, 511, 512, 513, 4000));

// A refused path leaves an earlier registration as it was.
TEST_F(RegistryLayer, RefusedPathKeepsEarlierRegistration) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::vector<RegistryEntry> before = ReadTree("");
  const std::string tooLong(600, 'x');
  platform::testing::OverrideModulePath(tooLong.c_str());
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
  // This fixture's TearDown does not remove the override, so the test has to do it.
  platform::testing::OverrideModulePath(nullptr);
  EXPECT_EQ(ReadTree(""), before);
}

TEST(ModulePath, HandleIsTheImageHoldingTheLibraryCode) {
  Dl_info info{};
  // dladdr returns zero on failure, unlike most calls here. Its dli_fbase is the load address of
  // the image that contains the function.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info), 0);
  EXPECT_EQ(tivel::moduleHandle, info.dli_fbase);
}

TEST(ModulePath, SharedLibraryAnswersItsOwnFullPath) {
  void* library = dlopen(TIVEL_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  Dl_info info{};
  // The symbol is looked up through the library's own handle, so the base address found is that of
  // the loaded library and not of the test program.
  ASSERT_NE(dladdr(dlsym(library, "DllCanUnloadNow"), &info), 0);
  char expected[PATH_MAX];
  // realpath makes the path absolute and resolves symbolic links, and the module path has to match
  // that form exactly.
  ASSERT_NE(realpath(TIVEL_SHARED_LIBRARY_PATH, expected), nullptr);

  char path[512];
  ASSERT_TRUE(platform::GetModulePath(info.dli_fbase, path, sizeof path));
  EXPECT_STREQ(path, expected);
  const std::size_t length = std::strlen(expected);
  // The size counts the terminator: a buffer of length bytes is one short and leaves an empty
  // string instead of a cut path, while length + 1 fits.
  EXPECT_FALSE(platform::GetModulePath(info.dli_fbase, path, static_cast<uint32_t>(length)));
  EXPECT_STREQ(path, "");
  EXPECT_TRUE(platform::GetModulePath(info.dli_fbase, path, static_cast<uint32_t>(length + 1)));
  dlclose(library);
}

}  // namespace
