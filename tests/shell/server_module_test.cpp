// The server module: DllGetClassObject, the class factory and
// DllCanUnloadNow, driven through the exports as COM drives them.
#include <gtest/gtest.h>
#include <tivelman/tivelman.h>

#include "platform/heap.h"
#include "shell/module_counts.h"

namespace {

// The standard COM identifiers of IUnknown and, on the next line, IClassFactory; the two differ
// only in their first field.
const GUID kUnknown = {0x00000000u, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kClassFactory = {0x00000001u, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Matches no class or interface of the module: as a class id the tests expect
// CLASS_E_CLASSNOTAVAILABLE for it, as an interface id E_NOINTERFACE.
const GUID kOther = {0x12345678u, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

HRESULT GetClassObject(const GUID& classId, const GUID& iid, void** out) {
  return DllGetClassObject(&classId, &iid, out);
}

// The caller owns the one reference and must release it. A failed call is recorded with EXPECT,
// since ASSERT cannot be used in a function that returns a value.
IClassFactory* NewFactory() {
  void* out = nullptr;
  EXPECT_EQ(GetClassObject(CLSID_TivelManager, kClassFactory, &out), S_OK);
  return static_cast<IClassFactory*>(out);
}

// Casts straight from void* whichever iid was asked for, so it relies on the interfaces passed
// here sharing one pointer. The caller owns the reference.
ITivelManager* NewManagerFrom(IClassFactory* factory, const GUID& iid) {
  void* out = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, iid, &out), S_OK);
  return static_cast<ITivelManager*>(out);
}

TEST(ClassObject, FactoryStartsAtCountOneForEitherInterface) {
  for (const GUID* iid : {&kClassFactory, &kUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(GetClassObject(CLSID_TivelManager, *iid, &out), S_OK);
    auto* factory = static_cast<IClassFactory*>(out);
    // The call itself gave the first reference, this is the second and QueryInterface below adds a
    // third, so the three releases count down 2, 1, 0.
    EXPECT_EQ(factory->AddRef(), 2u);
    void* same = nullptr;
    ASSERT_EQ(factory->QueryInterface(kUnknown, &same), S_OK);
    EXPECT_EQ(same, factory);
    EXPECT_EQ(factory->Release(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
  }
}

TEST(ClassObject, EachCallMakesItsOwnFactory) {
  IClassFactory* first = NewFactory();
  IClassFactory* second = NewFactory();
  // Both factories are alive here, so different addresses prove two objects; with a shared one the
  // first Release would also return 1 instead of 0.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(second->Release(), 0u);
}

// A failed call stores null and leaves no factory behind (a leaked one
// shows under the address sanitizer).
TEST(ClassObject, FailuresStoreNull) {
  struct Case {
    const GUID* classId;
    const GUID* iid;
    HRESULT expected;
  };
  // A wrong class is reported even when the interface is one the factory has. The last case asks
  // the factory for the interface of the objects it makes, which it must refuse.
  const Case cases[] = {
      {&IID_ITivelManager, &kClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {&kOther, &kUnknown, CLASS_E_CLASSNOTAVAILABLE},
      {&CLSID_TivelManager, &kOther, E_NOINTERFACE},
      {&CLSID_TivelManager, &IID_ITivelManager, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // Starts as a non-null pointer, so that finding null afterwards proves the call stored it.
    void* out = &out;
    EXPECT_EQ(GetClassObject(*c.classId, *c.iid, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  void* out = &out;
  tivel::testing::FailAllocationAt(1);
  EXPECT_EQ(GetClassObject(CLSID_TivelManager, kClassFactory, &out), E_OUTOFMEMORY);
  tivel::testing::FailAllocationAt(0);
  EXPECT_EQ(out, nullptr);
}

TEST(FactoryCreateInstance, ManagerForEitherInterfaceStartsAtCountOne) {
  IClassFactory* factory = NewFactory();
  // Read with the factory already alive and compared only relatively, so neither the factory nor
  // anything left from other tests affects the checks.
  const int32_t before = tivel::objectCount.load();
  for (const GUID* iid : {&IID_ITivelManager, &IID_ITivelManager2, &kUnknown}) {
    ITivelManager* manager = NewManagerFrom(factory, *iid);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(tivel::objectCount.load(), before + 1);
    EXPECT_EQ(manager->AddRef(), 2u);
    EXPECT_EQ(manager->Release(), 1u);
    EXPECT_EQ(manager->Release(), 0u);
    EXPECT_EQ(tivel::objectCount.load(), before);
  }
  factory->Release();
}

TEST(FactoryCreateInstance, FailuresStoreNullAndLeaveNoManager) {
  IClassFactory* factory = NewFactory();
  const int32_t before = tivel::objectCount.load();
  void* out = &out;
  // Any non-null outer object asks for aggregation; the factory serves as one.
  EXPECT_EQ(factory->CreateInstance(factory, IID_ITivelManager, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);

  // Set again before each case, because the call before has just stored null.
  out = &out;
  EXPECT_EQ(factory->CreateInstance(nullptr, kOther, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  out = &out;
  tivel::testing::FailAllocationAt(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITivelManager, &out), E_OUTOFMEMORY);
  tivel::testing::FailAllocationAt(0);
  EXPECT_EQ(out, nullptr);
  // Covers all three failures at once: a manager built and then refused for its interface must be
  // gone again, count included.
  EXPECT_EQ(tivel::objectCount.load(), before);
  // A result of 0 also shows that the refused aggregation kept no reference to the factory passed
  // as outer object.
  EXPECT_EQ(factory->Release(), 0u);
}

TEST(CanUnloadNow, LocksHoldTheModuleUntilEachIsGivenBack) {
  // The counts are shared by the whole process, so the test makes sense only if nothing is held at
  // its start.
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  IClassFactory* factory = NewFactory();
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(factory->LockServer(7), S_OK);  // any non-zero flag locks
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  // Two locks less one leaves one, so the module stays held; only the second unlock brings the
  // count to 0.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  factory->Release();
}

TEST(CanUnloadNow, MoreUnlocksThanLocksHoldTheModule) {
  IClassFactory* factory = NewFactory();
  EXPECT_EQ(factory->LockServer(0), S_OK);
  // The count is not stopped at 0, and any value other than 0 holds the module. The LockServer(1)
  // below brings -1 back to 0.
  EXPECT_EQ(tivel::lockCount.load(), -1);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  factory->Release();
}

TEST(CanUnloadNow, ManagersFromEveryCreationPathHoldTheModule) {
  IClassFactory* factory = NewFactory();
  void* out = nullptr;
  ASSERT_EQ(TivelManagerCreate(&out), S_OK);
  auto* exported = static_cast<ITivelManager*>(out);
  // Reuses out, which is why the first manager was cast into its own variable before this call.
  ASSERT_EQ(TivelManagerCreate2(&IID_ITivelManager2, &out), S_OK);
  auto* exported2 = static_cast<ITivelManager*>(out);
  ITivelManager* fromFactory = NewManagerFrom(factory, IID_ITivelManager);
  // The factory goes first: only the managers are left to hold the module.
  factory->Release();

  // The check comes before each release, so it sees three, two and one managers left; S_OK is due
  // only after the last.
  for (ITivelManager* manager : {exported, exported2, fromFactory}) {
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    manager->Release();
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A factory is not counted, so a client that keeps nothing else must call LockServer to keep the
// module loaded.
TEST(CanUnloadNow, LiveFactoryAloneDoesNotHoldTheModule) {
  IClassFactory* factory = NewFactory();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  factory->Release();
}

}  // namespace
