// The reference engines that the obstruction benchmarks compare against, on
// the same boxes and segments: Embree's any-hit query over the boxes as
// triangles, Embree traversing the boxes as user geometry that calls our
// exact box test, and a literal scan of the box test.
#pragma once

#include <embree3/rtcore.h>

#include <vector>

#include "bench_scenes.h"

namespace tivel::bench {

class EmbreeDevice {
 public:
  // `config` as rtcNewDevice takes it, e.g. "threads=1".
  explicit EmbreeDevice(const char* config = nullptr);
  ~EmbreeDevice();
  EmbreeDevice(const EmbreeDevice&) = delete;
  EmbreeDevice& operator=(const EmbreeDevice&) = delete;
  RTCDevice get() const { return device_; }

 private:
  RTCDevice device_;
};

// Boxes as 12 triangles each; Blocked is the any-hit occlusion query.
class EmbreeTriangles {
 public:
  EmbreeTriangles(const EmbreeDevice& device, const std::vector<ObstacleBox>& boxes);
  ~EmbreeTriangles();
  EmbreeTriangles(const EmbreeTriangles&) = delete;
  EmbreeTriangles& operator=(const EmbreeTriangles&) = delete;
  bool Blocked(const Segment& segment) const;

 private:
  RTCScene scene_;
};

// Boxes as user geometry with our padded bounds; every box that Embree
// reaches runs BoxObstruction, and the walk ends once the level reaches the
// floor, as the gathering does.
class EmbreeBoxTest {
 public:
  EmbreeBoxTest(const EmbreeDevice& device, const std::vector<ObstacleBox>& boxes);
  ~EmbreeBoxTest();
  EmbreeBoxTest(const EmbreeBoxTest&) = delete;
  EmbreeBoxTest& operator=(const EmbreeBoxTest&) = delete;
  int32_t Gather(const Segment& segment, const ObstructionModel& model) const;

 private:
  RTCScene scene_;
  const std::vector<ObstacleBox>& boxes_;
};

// Builds Embree's hierarchy over `count` boxes as user geometry with our
// padded bounds, at `quality`, and releases it.
void EmbreeBuildBoxes(const EmbreeDevice& device, const ObstacleBox* boxes, unsigned count,
                      RTCBuildQuality quality);

// Every box in order, with the early stop at the floor.
int32_t LiteralGather(const std::vector<ObstacleBox>& boxes, const Segment& segment,
                      const ObstructionModel& model);

}  // namespace tivel::bench
