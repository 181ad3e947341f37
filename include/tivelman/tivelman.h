/** @file
 * tivelman.h - public interface of the TivelMan acoustic scene manager.
 *
 * A client loads a scene file (environment, source and material presets,
 * rooms in a BSP tree, materials between rooms, obstacle boxes) and asks,
 * many times per frame, which environment preset applies at the listener
 * and how strongly each sound source is occluded and obstructed.
 *
 * The manager is one COM-style object behind the interface ITivelManager.
 * From C it is a struct whose first member points to a table of function
 * pointers (call p->lpVtbl->Op(p, ...)); from C++ it is an abstract class
 * (call p->Op(...)). Every operation returns a 32-bit result code, except
 * AddRef and Release, which return the new reference count. Out-parameters
 * are written only on success unless an operation says otherwise. No
 * operation checks its pointer arguments: they must point to valid storage
 * unless the documentation allows null. One manager must not be used from
 * two threads at once; separate managers share nothing.
 *
 * Records are plain little-endian structs with exactly the byte layout of
 * the scene file; every record argument is passed by pointer.
 */
#ifndef TIVELMAN_TIVELMAN_H
#define TIVELMAN_TIVELMAN_H

#include <stdint.h>

#define TIVELMAN_VERSION_MAJOR 1
#define TIVELMAN_VERSION_MINOR 0
#define TIVELMAN_VERSION_PATCH 0

/* ---- Calling convention, exports, base COM types ------------------------ */

#if defined(_WIN32)
/* IUnknown, IClassFactory, GUID, HRESULT and the declarations of the four
   in-process server exports come from the SDK. */
#include <olectl.h>
#include <unknwn.h>
#define TIVEL_CALL __stdcall
#if defined(TIVELMAN_BUILDING)
#define TIVEL_DATA
#else
#define TIVEL_DATA __declspec(dllimport)
#endif
#define TIVEL_API
typedef ULONG TivelRefCount;
#else
#define TIVEL_CALL
#define TIVEL_API __attribute__((visibility("default")))
#define TIVEL_DATA __attribute__((visibility("default")))
typedef int32_t HRESULT;
typedef uint32_t TivelRefCount;

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
#ifdef __cplusplus
typedef const GUID& REFIID;
#endif
#endif

#ifdef __cplusplus
#define TIVEL_EXTERN_C extern "C"
#define TIVEL_NOEXCEPT noexcept
#else
#define TIVEL_EXTERN_C extern
#define TIVEL_NOEXCEPT
#endif

/* ---- Result codes -------------------------------------------------------- */

/* A result code from its 32-bit pattern; written with a C++ cast in C++ so
   that the codes stay quiet under -Wold-style-cast. */
#ifdef __cplusplus
#define TIVEL_RESULT(bits) static_cast<HRESULT>(bits)
#else
#define TIVEL_RESULT(bits) ((HRESULT)(bits))
#endif

#ifndef S_OK
#define S_OK TIVEL_RESULT(0x00000000u)
#endif
#ifndef S_FALSE
#define S_FALSE TIVEL_RESULT(0x00000001u)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL TIVEL_RESULT(0x80004001u)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE TIVEL_RESULT(0x80004002u)
#endif
#ifndef E_POINTER
#define E_POINTER TIVEL_RESULT(0x80004003u)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY TIVEL_RESULT(0x8007000Eu)
#endif
#ifndef CLASS_E_NOAGGREGATION
#define CLASS_E_NOAGGREGATION TIVEL_RESULT(0x80040110u)
#endif
#ifndef CLASS_E_CLASSNOTAVAILABLE
#define CLASS_E_CLASSNOTAVAILABLE TIVEL_RESULT(0x80040111u)
#endif
#ifndef SELFREG_E_CLASS
#define SELFREG_E_CLASS TIVEL_RESULT(0x80040201u)
#endif

#define MGR_E_INDEX TIVEL_RESULT(0x80040001u)   /**< index out of range */
#define MGR_E_NAME TIVEL_RESULT(0x80040002u)    /**< name not in the index */
#define MGR_E_OPEN TIVEL_RESULT(0x80040003u)    /**< scene file or image cannot be opened */
#define MGR_E_FORMAT TIVEL_RESULT(0x80040004u)  /**< not a scene file, or lacks a required chunk */
#define MGR_E_VERSION TIVEL_RESULT(0x80040005u) /**< unsupported scene version */
#define MGR_E_PLACEMENT TIVEL_RESULT(0x80040006u) /**< no such source placement */
#define MGR_E_OBSTACLE TIVEL_RESULT(0x80040007u)  /**< bad obstacle record, handle or set index */

/* ---- Constants ------------------------------------------------------------ */

#define SCENE_SOURCE_FILE 0   /**< LoadScene source is a zero-terminated path */
#define SCENE_SOURCE_MEMORY 2 /**< LoadScene source is a complete scene image */
#define OBSTACLE_KEY (-2)     /**< key of every client obstacle box */

#define TIVEL_LOCATE_COMMIT 1u           /**< LocateListener: commit position and room */
#define TIVEL_EVALUATE_SKIP_OBSTACLES 4u /**< EvaluateSource: skip the obstacle test */

/* ---- Records (byte layout of the scene file, no padding) ----------------- */

typedef struct Vector3 {
  float x, y, z;
} Vector3;

typedef struct ListenerFactors {
  float factor1, factor2, factor3;
} ListenerFactors;

typedef struct ObstructionModel {
  int32_t floorLevel; /**< lowest level that boxes report, -6000 by default */
  float ratio;        /**< obstruction ratio reported when boxes obstruct */
  int32_t angle;      /**< whole degrees, steers the box test */
} ObstructionModel;

/** 14 words, never interpreted by the manager: stored and returned whole. */
typedef struct EnvironmentPreset {
  uint32_t words[14];
} EnvironmentPreset;

/** 23 words, never interpreted by the manager: stored and returned whole. */
typedef struct SourcePreset {
  uint32_t words[23];
} SourcePreset;

typedef struct MaterialPreset {
  int32_t level;
  float ratio;
  float secondRatio;
  int32_t kind; /**< 1 = the material obstructs, anything else = it occludes */
} MaterialPreset;

typedef struct ObstacleBox {
  int32_t key; /**< room of a static box; OBSTACLE_KEY for a client obstacle */
  Vector3 minCorner;
  Vector3 maxCorner;
} ObstacleBox;

/** Opaque handle of a registered obstacle, live until RemoveObstacle or the
   next UnloadScene (every LoadScene unloads first). */
typedef void* ObstacleHandle;

#ifdef __cplusplus
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
static_assert(sizeof(Vector3) == 12, "Vector3 is 12 bytes");
static_assert(sizeof(ListenerFactors) == 12, "ListenerFactors is 12 bytes");
static_assert(sizeof(ObstructionModel) == 12, "ObstructionModel is 12 bytes");
static_assert(sizeof(EnvironmentPreset) == 56, "EnvironmentPreset is 56 bytes");
static_assert(sizeof(SourcePreset) == 92, "SourcePreset is 92 bytes");
static_assert(sizeof(MaterialPreset) == 16, "MaterialPreset is 16 bytes");
static_assert(sizeof(ObstacleBox) == 28, "ObstacleBox is 28 bytes");
#else
_Static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
_Static_assert(sizeof(Vector3) == 12, "Vector3 is 12 bytes");
_Static_assert(sizeof(ListenerFactors) == 12, "ListenerFactors is 12 bytes");
_Static_assert(sizeof(ObstructionModel) == 12, "ObstructionModel is 12 bytes");
_Static_assert(sizeof(EnvironmentPreset) == 56, "EnvironmentPreset is 56 bytes");
_Static_assert(sizeof(SourcePreset) == 92, "SourcePreset is 92 bytes");
_Static_assert(sizeof(MaterialPreset) == 16, "MaterialPreset is 16 bytes");
_Static_assert(sizeof(ObstacleBox) == 28, "ObstacleBox is 28 bytes");
#endif

/* ---- Identifiers ------------------------------------------------------------ */

/** Initialisers, for clients that define the identifiers themselves instead of
   reading the exported data. */
#define TIVEL_CLSID_TIVELMANAGER_INIT                                               \
  {                                                                                 \
    0x4FF2487Fu, 0x82EA, 0x4875, { 0x8C, 0xF8, 0x9F, 0x36, 0x44, 0x61, 0x64, 0xCE } \
  }
#define TIVEL_IID_ITIVELMANAGER_INIT                                                \
  {                                                                                 \
    0x982CAF62u, 0x73F0, 0x42ED, { 0xB8, 0x2F, 0x02, 0xEA, 0xBF, 0x02, 0x7E, 0x8A } \
  }
#define TIVEL_IID_ITIVELMANAGER2_INIT                                               \
  {                                                                                 \
    0x56E941B9u, 0x1A35, 0x46D8, { 0x96, 0xE4, 0xB6, 0x02, 0xB1, 0x17, 0xDC, 0xE9 } \
  }

/** {4FF2487F-82EA-4875-8CF8-9F36446164CE}: the manager class. */
TIVEL_EXTERN_C TIVEL_DATA const GUID CLSID_TivelManager;
/** {982CAF62-73F0-42ED-B82F-02EABF027E8A} and {56E941B9-1A35-46D8-96E4-B602B117DCE9}:
   both name ITivelManager and are answered with the same pointer. */
TIVEL_EXTERN_C TIVEL_DATA const GUID IID_ITivelManager;
TIVEL_EXTERN_C TIVEL_DATA const GUID IID_ITivelManager2;

/* ---- The interface ------------------------------------------------------- */

#if defined(__cplusplus)

#if !defined(_WIN32)
/** The COM base interface, as the platform's COM defines it. */
struct IUnknown {
  virtual HRESULT TIVEL_CALL QueryInterface(REFIID iid, void** out) = 0;
  virtual TivelRefCount TIVEL_CALL AddRef() = 0;
  virtual TivelRefCount TIVEL_CALL Release() = 0;

 protected:
  /* Not virtual and not for delete, as in ITivelManager. */
  ~IUnknown() = default;
};

/** The COM class factory interface. */
struct IClassFactory : public IUnknown {
  virtual HRESULT TIVEL_CALL CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT TIVEL_CALL LockServer(int32_t lock) = 0;

 protected:
  /* Not virtual and not for delete, as in ITivelManager. */
  ~IClassFactory() = default;
};
#endif

#if defined(_WIN32) && defined(__GNUC__)
/* The SDK's IUnknown has no destructor of its own, so the warning would
   blame it in every interface built on it. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
struct ITivelManager : public IUnknown {
  /** Size of the loaded scene by a fixed formula (0 without a scene). S_OK. */
  virtual HRESULT TIVEL_CALL GetSceneSize(int32_t* size, uint32_t ignored) = 0;
  /** Unloads, then loads a scene from a path (kind != 2) or a complete image
     of 8 + its RIFF size bytes (kind 2). S_OK, MGR_E_OPEN, MGR_E_FORMAT,
     MGR_E_VERSION or E_OUTOFMEMORY; a failed load keeps what it read. */
  virtual HRESULT TIVEL_CALL LoadScene(const void* source, int32_t kind) = 0;
  /** Frees the scene and every obstacle, restores the defaults. S_OK. */
  virtual HRESULT TIVEL_CALL UnloadScene(uint32_t ignored) = 0;
  /** The three listener factors. S_OK. */
  virtual HRESULT TIVEL_CALL GetListenerFactors(ListenerFactors* out) = 0;
  /** Source preset index by name (case of a-z ignored, 32 characters count).
     S_OK, or MGR_E_NAME with *index = -1. */
  virtual HRESULT TIVEL_CALL FindSource(const char* name, int32_t* index) = 0;
  /** Source preset by index; -1 gives the default. S_OK or MGR_E_INDEX. */
  virtual HRESULT TIVEL_CALL GetSourcePreset(int32_t index, SourcePreset* out) = 0;
  /** Number of placements of a source preset (-1 = default source).
     S_OK or MGR_E_INDEX. */
  virtual HRESULT TIVEL_CALL CountSourcePlacements(int32_t sourceIndex, int32_t* count) = 0;
  /** Position of a source preset's placement number `ordinal`.
     S_OK, MGR_E_INDEX or MGR_E_PLACEMENT. */
  virtual HRESULT TIVEL_CALL GetSourcePlacement(int32_t sourceIndex, int32_t ordinal,
                                                Vector3* out) = 0;
  /** Environment preset index by name. S_OK, or MGR_E_NAME with -1. */
  virtual HRESULT TIVEL_CALL FindEnvironment(const char* name, int32_t* index) = 0;
  /** Environment preset by index; -1 gives the default. S_OK or MGR_E_INDEX. */
  virtual HRESULT TIVEL_CALL GetEnvironmentPreset(int32_t index, EnvironmentPreset* out) = 0;
  /** Material preset index by name. S_OK, or MGR_E_NAME with -1. */
  virtual HRESULT TIVEL_CALL FindMaterial(const char* name, int32_t* index) = 0;
  /** Material preset by index; -1 gives the default. S_OK or MGR_E_INDEX. */
  virtual HRESULT TIVEL_CALL GetMaterialPreset(int32_t index, MaterialPreset* out) = 0;
  /** Geometry set index by name. S_OK, or MGR_E_NAME with -1. */
  virtual HRESULT TIVEL_CALL FindGeometrySet(const char* name, int32_t* index) = 0;
  /** Environment preset index at a position (-1 when in no room); with
     TIVEL_LOCATE_COMMIT the position and room become the listener.
     S_OK or MGR_E_INDEX (nothing written). */
  virtual HRESULT TIVEL_CALL LocateListener(int32_t set, const Vector3* position,
                                            int32_t* environment, uint32_t flags) = 0;
  /** Occlusion and obstruction of a source against the committed listener.
     positionCopy may be null. S_OK or MGR_E_INDEX (nothing written). */
  virtual HRESULT TIVEL_CALL EvaluateSource(int32_t set, const Vector3* position,
                                            int32_t* obstructionLevel, float* obstructionRatio,
                                            int32_t* occlusionLevel, float* occlusionRatio,
                                            float* occlusionSecondRatio, Vector3* positionCopy,
                                            uint32_t flags) = 0;
  /** Sets floor level, ratio and angle (angle taken modulo 91). S_OK. */
  virtual HRESULT TIVEL_CALL SetObstructionModel(const ObstructionModel* model) = 0;
  /** Registers a client obstacle for one set, or for all with set -1.
     S_OK, MGR_E_OBSTACLE or E_OUTOFMEMORY. */
  virtual HRESULT TIVEL_CALL AddObstacle(int32_t set, const ObstacleBox* box,
                                         ObstacleHandle* out) = 0;
  /** Replaces an obstacle's box. S_OK, or MGR_E_OBSTACLE for a bad key or a
     handle that is not live. */
  virtual HRESULT TIVEL_CALL UpdateObstacle(ObstacleHandle handle, const ObstacleBox* box) = 0;
  /** Removes an obstacle. S_OK, or MGR_E_OBSTACLE for a handle that is not live. */
  virtual HRESULT TIVEL_CALL RemoveObstacle(ObstacleHandle handle) = 0;

 protected:
  /* Release frees the object, never a delete through the interface; the
     destructor is not virtual, so the table holds the operations only. */
  ~ITivelManager() = default;
};
#if defined(_WIN32) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#else /* C */

typedef struct ITivelManager ITivelManager;

typedef struct ITivelManagerVtbl {
  HRESULT(TIVEL_CALL* QueryInterface)(ITivelManager* self, const GUID* iid, void** out);
  TivelRefCount(TIVEL_CALL* AddRef)(ITivelManager* self);
  TivelRefCount(TIVEL_CALL* Release)(ITivelManager* self);
  HRESULT(TIVEL_CALL* GetSceneSize)(ITivelManager* self, int32_t* size, uint32_t ignored);
  HRESULT(TIVEL_CALL* LoadScene)(ITivelManager* self, const void* source, int32_t kind);
  HRESULT(TIVEL_CALL* UnloadScene)(ITivelManager* self, uint32_t ignored);
  HRESULT(TIVEL_CALL* GetListenerFactors)(ITivelManager* self, ListenerFactors* out);
  HRESULT(TIVEL_CALL* FindSource)(ITivelManager* self, const char* name, int32_t* index);
  HRESULT(TIVEL_CALL* GetSourcePreset)(ITivelManager* self, int32_t index, SourcePreset* out);
  HRESULT(TIVEL_CALL* CountSourcePlacements)
  (ITivelManager* self, int32_t sourceIndex, int32_t* count);
  HRESULT(TIVEL_CALL* GetSourcePlacement)
  (ITivelManager* self, int32_t sourceIndex, int32_t ordinal, Vector3* out);
  HRESULT(TIVEL_CALL* FindEnvironment)(ITivelManager* self, const char* name, int32_t* index);
  HRESULT(TIVEL_CALL* GetEnvironmentPreset)
  (ITivelManager* self, int32_t index, EnvironmentPreset* out);
  HRESULT(TIVEL_CALL* FindMaterial)(ITivelManager* self, const char* name, int32_t* index);
  HRESULT(TIVEL_CALL* GetMaterialPreset)(ITivelManager* self, int32_t index, MaterialPreset* out);
  HRESULT(TIVEL_CALL* FindGeometrySet)(ITivelManager* self, const char* name, int32_t* index);
  HRESULT(TIVEL_CALL* LocateListener)
  (ITivelManager* self, int32_t set, const Vector3* position, int32_t* environment, uint32_t flags);
  HRESULT(TIVEL_CALL* EvaluateSource)
  (ITivelManager* self, int32_t set, const Vector3* position, int32_t* obstructionLevel,
   float* obstructionRatio, int32_t* occlusionLevel, float* occlusionRatio,
   float* occlusionSecondRatio, Vector3* positionCopy, uint32_t flags);
  HRESULT(TIVEL_CALL* SetObstructionModel)(ITivelManager* self, const ObstructionModel* model);
  HRESULT(TIVEL_CALL* AddObstacle)
  (ITivelManager* self, int32_t set, const ObstacleBox* box, ObstacleHandle* out);
  HRESULT(TIVEL_CALL* UpdateObstacle)
  (ITivelManager* self, ObstacleHandle handle, const ObstacleBox* box);
  HRESULT(TIVEL_CALL* RemoveObstacle)(ITivelManager* self, ObstacleHandle handle);
} ITivelManagerVtbl;

struct ITivelManager {
  const ITivelManagerVtbl* lpVtbl;
};

#if !defined(_WIN32)
typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
  HRESULT(TIVEL_CALL* QueryInterface)(IClassFactory* self, const GUID* iid, void** out);
  TivelRefCount(TIVEL_CALL* AddRef)(IClassFactory* self);
  TivelRefCount(TIVEL_CALL* Release)(IClassFactory* self);
  HRESULT(TIVEL_CALL* CreateInstance)
  (IClassFactory* self, void* outer, const GUID* iid, void** out);
  HRESULT(TIVEL_CALL* LockServer)(IClassFactory* self, int32_t lock);
} IClassFactoryVtbl;
struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
};
#endif

#endif /* C */

/* ---- Exports ------------------------------------------------------------------ */

/** Creates a manager answered for IID_ITivelManager (count 1).
   S_OK or E_OUTOFMEMORY (out not written). */
TIVEL_EXTERN_C TIVEL_API HRESULT TIVEL_CALL TivelManagerCreate(void** out) TIVEL_NOEXCEPT;
/** Creates a manager answered for `iid`. S_OK, E_OUTOFMEMORY, or E_NOINTERFACE
   with *out = null and no object left alive. */
TIVEL_EXTERN_C TIVEL_API HRESULT TIVEL_CALL TivelManagerCreate2(const GUID* iid,
                                                                void** out) TIVEL_NOEXCEPT;

#if !defined(_WIN32)
/* The in-process server exports. On Windows the SDK's <objbase.h> and
   <olectl.h> declare them (identifiers as REFCLSID/REFIID, the same binary
   form); COM clients reach them through the COM runtime. */
/** A new class factory for CLSID_TivelManager, or CLASS_E_CLASSNOTAVAILABLE. */
TIVEL_EXTERN_C TIVEL_API HRESULT TIVEL_CALL DllGetClassObject(const GUID* clsid, const GUID* iid,
                                                              void** out) TIVEL_NOEXCEPT;
/** S_OK when no manager is alive and no server lock is held, else S_FALSE. */
TIVEL_EXTERN_C TIVEL_API HRESULT TIVEL_CALL DllCanUnloadNow(void) TIVEL_NOEXCEPT;
/** Writes the registration keys. S_OK, or SELFREG_E_CLASS when the module's
   path cannot be recorded whole (then nothing is written) or a key cannot
   be written. */
TIVEL_EXTERN_C TIVEL_API HRESULT TIVEL_CALL DllRegisterServer(void) TIVEL_NOEXCEPT;
/** Deletes the registration keys and everything below them. S_OK, also when
   they were not there; SELFREG_E_CLASS when a key tree cannot be deleted. */
TIVEL_EXTERN_C TIVEL_API HRESULT TIVEL_CALL DllUnregisterServer(void) TIVEL_NOEXCEPT;
#elif defined(__cplusplus)
/** The SDK declares DllGetClassObject with references; this overload takes
   the identifiers by pointer as on other platforms, so that portable code
   calls the export the same way everywhere. */
inline HRESULT DllGetClassObject(const GUID* clsid, const GUID* iid, void** out) noexcept {
  return DllGetClassObject(*clsid, *iid, out);
}
#endif

#endif /* TIVELMAN_TIVELMAN_H */
