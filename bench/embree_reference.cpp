// Embree scenes for the comparison runs.
#include "embree_reference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "geometry/obstruction/box_obstruction.h"
#include "geometry/obstruction/obstruction_bounds.h"

namespace tivel::bench {
namespace {

// Runs the same segment and box queries through Embree and through a plain loop, for comparison
// with the library's own gathering. Triangle scenes answer only whether something blocks a
// segment, while box scenes call BoxObstruction from Embree's callbacks and keep the lowest level
// in a GatherContext that travels with the query. Each scene is filled, committed and only then
// queried. Check ends the process when a device or buffer could not be created, so later code need
// not test for null.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "embree: %s failed\n", what);
    std::abort();
  }
}

// The direction is left unnormalised, so the ray parameter runs from 0 at the source to 1 at the
// listener, and a tfar of 1 stops the ray there. For a source at x 10 and a listener at x 30,
// dir_x is 20.
RTCRay SegmentRay(const Segment& segment) {
  RTCRay ray{};
  ray.org_x = segment.source.x;
  ray.org_y = segment.source.y;
  ray.org_z = segment.source.z;
  ray.dir_x = segment.listener.x - segment.source.x;
  ray.dir_y = segment.listener.y - segment.source.y;
  ray.dir_z = segment.listener.z - segment.source.z;
  ray.tnear = 0.0f;
  ray.tfar = 1.0f;
  ray.mask = 0xFFFFFFFFu;
  return ray;
}

// The gathering's running state, passed to the callbacks behind Embree's
// own context.
struct GatherContext {
  // Must stay the first member: Embree hands callbacks a pointer to this context, and BoxOccluded
  // casts it back to the whole struct.
  RTCIntersectContext context;
  const ObstacleBox* boxes;
  Segment segment;
  ObstructionModel model;
  // Lowest level met so far; it starts at 0 and only goes down.
  int32_t result;
};

// Embree calls this while committing the scene, once for each primitive it needs bounds for;
// primID is the box's index in the array set as user data.
void BoxBounds(const RTCBoundsFunctionArguments* args) {
  const auto* boxes = static_cast<const ObstacleBox*>(args->geometryUserPtr);
  Aabb bounds;
  ObstructionBounds(boxes[args->primID], &bounds);
  args->bounds_o->lower_x = bounds.bound[0];
  args->bounds_o->lower_y = bounds.bound[1];
  args->bounds_o->lower_z = bounds.bound[2];
  args->bounds_o->upper_x = bounds.bound[3];
  args->bounds_o->upper_y = bounds.bound[4];
  args->bounds_o->upper_z = bounds.bound[5];
}

// Rays come from rtcOccluded1, so a packet holds one ray and index 0 is the only one to look at.
void BoxOccluded(const RTCOccludedFunctionNArguments* args) {
  if (!args->valid[0]) return;
  auto* gather = reinterpret_cast<GatherContext*>(args->context);
  const int32_t level = BoxObstruction(gather->segment.source, gather->boxes[args->primID],
                                       gather->segment.listener, gather->model);
  if (level < gather->result) gather->result = level;
  if (gather->result <= gather->model.floorLevel) {
    // A negative infinite tfar is how a callback reports occlusion. As long as it is not set,
    // Embree treats the box as missed and goes on to the others, which is what lets the lowest
    // level be collected.
    RTCRayN_tfar(args->ray, args->N, 0) = -INFINITY;  // ends the walk
  }
}

// Reports no hit. Queries here use rtcOccluded1, which calls BoxOccluded instead.
void BoxIntersect(const RTCIntersectFunctionNArguments*) {}

}  // namespace

EmbreeDevice::EmbreeDevice(const char* config) : device_(rtcNewDevice(config)) {
  Check(device_ != nullptr, "rtcNewDevice");
}
EmbreeDevice::~EmbreeDevice() { rtcReleaseDevice(device_); }

// Copies the corners into buffers that Embree owns, so the boxes need not outlive the constructor.
EmbreeTriangles::EmbreeTriangles(const EmbreeDevice& device, const std::vector<ObstacleBox>& boxes)
    : scene_(rtcNewScene(device.get())) {
  RTCGeometry geometry = rtcNewGeometry(device.get(), RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 8 * boxes.size()));
  auto* indices = static_cast<unsigned*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                              3 * sizeof(unsigned), 12 * boxes.size()));
  Check(vertices != nullptr && indices != nullptr, "buffers");
  // Corner c has bit 0 for x, 1 for y, 2 for z set when it takes the maximum.
  static constexpr unsigned kFaces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                             {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                             {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  for (size_t b = 0; b < boxes.size(); ++b) {
    const ObstacleBox& box = boxes[b];
    for (unsigned c = 0; c < 8; ++c) {
      float* v = vertices + 3 * (8 * b + c);
      // For example, corner 5 has bits 0 and 2 set and takes the maximum x, the minimum y and the
      // maximum z.
      v[0] = c & 1 ? box.maxCorner.x : box.minCorner.x;
      v[1] = c & 2 ? box.maxCorner.y : box.minCorner.y;
      v[2] = c & 4 ? box.maxCorner.z : box.minCorner.z;
    }
    for (unsigned f = 0; f < 12; ++f) {
      for (unsigned k = 0; k < 3; ++k) {
        // Every box has its own 8 vertices, hence the offset. For box 2, triangle 3, k 1, slot 3 *
        // 27 + 1 = 82 receives 16 + 7 = 23.
        indices[3 * (12 * b + f) + k] = static_cast<unsigned>(8 * b) + kFaces[f][k];
      }
    }
  }
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene_, geometry);
  // The scene holds its own reference once the geometry is attached, so only the local one is
  // dropped.
  rtcReleaseGeometry(geometry);
  rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_HIGH);
  rtcCommitScene(scene_);
}

EmbreeTriangles::~EmbreeTriangles() { rtcReleaseScene(scene_); }

bool EmbreeTriangles::Blocked(const Segment& segment) const {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRay ray = SegmentRay(segment);
  rtcOccluded1(scene_, &context, &ray);
  // Embree sets tfar to negative infinity on a hit and leaves it at 1 otherwise. Only surfaces
  // count: a segment that lies wholly inside a box crosses no triangle and is not blocked.
  return ray.tfar < 0.0f;
}

// Keeps a reference to the vector and gives Embree a pointer to its elements. The vector must
// therefore outlive this object and must not be resized or reallocated. The const_cast only
// satisfies Embree's void pointer, as the callbacks just read the boxes.
EmbreeBoxTest::EmbreeBoxTest(const EmbreeDevice& device, const std::vector<ObstacleBox>& boxes)
    : scene_(rtcNewScene(device.get())), boxes_(boxes) {
  RTCGeometry geometry = rtcNewGeometry(device.get(), RTC_GEOMETRY_TYPE_USER);
  rtcSetGeometryUserPrimitiveCount(geometry, static_cast<unsigned>(boxes.size()));
  rtcSetGeometryUserData(geometry, const_cast<ObstacleBox*>(boxes.data()));
  rtcSetGeometryBoundsFunction(geometry, BoxBounds, nullptr);
  rtcSetGeometryIntersectFunction(geometry, BoxIntersect);
  rtcSetGeometryOccludedFunction(geometry, BoxOccluded);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene_, geometry);
  rtcReleaseGeometry(geometry);
  rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_HIGH);
  rtcCommitScene(scene_);
}

EmbreeBoxTest::~EmbreeBoxTest() { rtcReleaseScene(scene_); }

// With a floor of -1000, levels of -400 and then -1200 lower the result to -1200, which ends the
// walk and is returned as -1000. Clamping keeps the answer independent of the order in which
// Embree visits the boxes.
int32_t EmbreeBoxTest::Gather(const Segment& segment, const ObstructionModel& model) const {
  GatherContext gather;
  rtcInitIntersectContext(&gather.context);
  gather.boxes = boxes_.data();
  gather.segment = segment;
  gather.model = model;
  gather.result = 0;
  RTCRay ray = SegmentRay(segment);
  rtcOccluded1(scene_, &gather.context, &ray);
  return gather.result <= model.floorLevel ? model.floorLevel : gather.result;
}

// The boxes are needed only during the call. Releasing the scene is part of it, so a timed loop
// measures the teardown too.
void EmbreeBuildBoxes(const EmbreeDevice& device, const ObstacleBox* boxes, unsigned count,
                      RTCBuildQuality quality) {
  RTCScene scene = rtcNewScene(device.get());
  RTCGeometry geometry = rtcNewGeometry(device.get(), RTC_GEOMETRY_TYPE_USER);
  rtcSetGeometryUserPrimitiveCount(geometry, count);
  rtcSetGeometryUserData(geometry, const_cast<ObstacleBox*>(boxes));
  rtcSetGeometryBoundsFunction(geometry, BoxBounds, nullptr);
  rtcSetGeometryIntersectFunction(geometry, BoxIntersect);
  rtcSetGeometryOccludedFunction(geometry, BoxOccluded);
  rtcSetGeometryBuildQuality(geometry, quality);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene, geometry);
  rtcReleaseGeometry(geometry);
  // The quality is set on the scene as well as on the geometry, and before the commit, which does
  // the building.
  rtcSetSceneBuildQuality(scene, quality);
  rtcCommitScene(scene);
  rtcReleaseScene(scene);
}

// Returns 0 when there are no boxes or no level is below 0.
int32_t LiteralGather(const std::vector<ObstacleBox>& boxes, const Segment& segment,
                      const ObstructionModel& model) {
  int32_t result = 0;
  for (const ObstacleBox& box : boxes) {
    const int32_t level = BoxObstruction(segment.source, box, segment.listener, model);
    if (level < result) result = level;
    // Returns the floor itself, not the lower level that was met, to agree with
    // EmbreeBoxTest::Gather.
    if (result <= model.floorLevel) return model.floorLevel;
  }
  return result;
}

}  // namespace tivel::bench
