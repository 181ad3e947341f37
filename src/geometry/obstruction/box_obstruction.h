// The obstruction level that one axis-aligned box causes between a source
// and the listener: does the segment enter the box, and how sharply must the
// sound bend round the nearest edge of the entry face.
#pragma once

#include <tivelman/tivelman.h>

#include "geometry/obstruction/obstruction_bounds.h"

namespace tivel {

// Where a point lies relative to a box, one bit pair per axis. A coordinate
// equal to a bound counts as inside, so a point on the surface has code 0.
enum RegionBits : uint32_t {
  REGION_Z_ABOVE = 0x01,
  REGION_Z_BELOW = 0x02,
  REGION_Y_ABOVE = 0x04,
  REGION_Y_BELOW = 0x08,
  REGION_X_ABOVE = 0x10,
  REGION_X_BELOW = 0x20,
};

uint32_t RegionCode(const Vector3& point, const Vector3& minCorner,
                    const Vector3& maxCorner) noexcept;

// Face kinds, numbered by how PointInFace and EdgeObstruction pick their
// coordinates (z faces first, the y pair with its maximum face first).
enum FaceKind : int32_t {
  FACE_Z_MIN = 0,
  FACE_Z_MAX = 1,
  FACE_Y_MAX = 2,
  FACE_Y_MIN = 3,
  FACE_X_MIN = 4,
  FACE_X_MAX = 5,
};

// One candidate entry face: its kind, outward unit normal and a point of its
// plane (one of the box's corners).
struct BoxFace {
  int32_t kind;
  Vector3 normal;
  Vector3 planePoint;
};

// The faces whose outer side holds a point of region code `code`, in the
// order x, y, z; returns how many were written (0 to 3).
int32_t CandidateFaces(uint32_t code, const Vector3& minCorner, const Vector3& maxCorner,
                       BoxFace (&faces)[3]) noexcept;

// Where the segment from `from` to `to` meets the plane. The segment
// parameter and the point are rounded to single precision. The caller
// guarantees that the segment is not parallel to the plane.
Vector3 IntersectSegmentPlane(const Vector3& from, const Vector3& to, const Vector3& planePoint,
                              const Vector3& normal) noexcept;

// Whether `point` lies within the face's rectangle, bounds included; the
// coordinate along the face's normal is not looked at.
bool PointInFace(const Vector3& point, int32_t kind, const Vector3& minCorner,
                 const Vector3& maxCorner) noexcept;

// The level for a segment that enters the box at `crossing` through a face
// of `kind`: the crossing moves to the face's far edge, and the bend there
// between the directions to listener and source maps onto floorLevel..0.
int32_t EdgeObstruction(const Vector3& listener, const Vector3& source, const Vector3& crossing,
                        int32_t kind, const Vector3& minCorner, const Vector3& maxCorner,
                        const ObstructionModel& model) noexcept;

// The level that `box` causes between `source` and `listener`: 0 when the
// segment passes beside it or the source lies inside it or on its surface,
// otherwise between model.floorLevel and 0. Pure; the box's key is not read.
int32_t BoxObstruction(const Vector3& source, const ObstacleBox& box, const Vector3& listener,
                       const ObstructionModel& model) noexcept;

// A segment prepared for EdgeBendsBelow; lane 3 of every vector is 0.
struct BendProbe {
  FourFloats source;
  FourFloats endSize;      // |source| + |listener| on each axis
  FourFloats segmentLow;   // the smaller of the two ends' coordinates
  FourFloats segmentHigh;  // the larger
  FourFloats along;        // unit direction from source to listener
  FourFloats alongSize;    // its absolute values
  float sinY;              // sine of its angle to the y axis, rounded up
  float sinZ;              // and to the z axis
  float length;            // |listener - source|, rounded down
  float sizeSlack;         // the rounding allowance that the ends' size brings
  bool usable;             // not too short, ends at most 2^24 in size
};

BendProbe PrepareBendProbe(const Vector3& source, const Vector3& listener) noexcept;

// Whether the bend (cosine + 1, 0 on the straight path) that EdgeObstruction
// computes at every edge point of `box` for the probe's segment lies below
// `bend`, rounding included. False where that is not cheap to prove: a
// corner or an end point that is not a finite number, a box reaching behind
// the source or the listener along the segment.
bool EdgeBendsBelow(const BendProbe& probe, const ObstacleBox& box, float bend) noexcept;

// The largest bend at which EdgeObstruction gives a level no lower than
// `level` (below 0 and above model.floorLevel); -1 where there is none to
// rely on (the model's angle is not positive, or `level` is out of that
// range). A box whose edges all bend below this cannot lower a gathered
// level of `level`.
float HarmlessBend(int32_t level, const ObstructionModel& model) noexcept;

// For one gathering: which boxes cannot lower the level gathered so far.
// The probe is prepared at the first question, the bend again whenever the
// level has fallen since the question before.
class BendSkip {
 public:
  BendSkip(const Vector3& source, const Vector3& listener, const ObstructionModel& model) noexcept
      : source_(source), listener_(listener), model_(model) {}

  // Whether `box` cannot lower `level` (below 0), the lowest level so far.
  bool CannotLower(const ObstacleBox& box, int32_t level) noexcept;

 private:
  const Vector3& source_;
  const Vector3& listener_;
  const ObstructionModel& model_;
  BendProbe probe_;
  int32_t level_ = 0;  // the level bend_ is for; 0 before the first question
  float bend_ = -1.0f;
};

}  // namespace tivel
