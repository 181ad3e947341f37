// The box test against the box (0, 0, 0)-(10, 10, 10), level by level.
#include "geometry/obstruction/box_obstruction.h"

#include <gtest/gtest.h>

#include "support/hand_built_scene.h"
#include "support/scene_fixtures.h"
#include "support/source_answer.h"

namespace {

using tivel::BoxObstruction;

constexpr ObstacleBox kCube = {OBSTACLE_KEY, {0, 0, 0}, {10, 10, 10}};

ObstructionModel Model(int32_t floorLevel, int32_t angle) { return {floorLevel, 0.25f, angle}; }

struct BoxCase {
  const char* what;
  Vector3 source;
  Vector3 listener;
  int32_t angle;
  int32_t expected;
};

// Levels computed by hand in double precision from the single-precision unit
// vectors. No -6000 * r / a value lies near a whole number (-5588.47,
// -3316.72, -3676.60, -691.24), so no case sits where rounding could move
// it by one.
const BoxCase kCubeCases[] = {
    // Crossing (5, 2, 0) on FACE_Z_MIN, edge point (5, 10, 0): d = -0.0686.
    {"entry below the middle moves to the maximum", {5, 2, -5}, {5, 2, 15}, 90, -5588},
    {"entry above the middle moves to the minimum", {5, 8, -5}, {5, 8, 15}, 90, -5588},
    // Crossing at the middle moves to the minimum: edge point (5, 0, 0), d = -0.4472.
    {"entry at the middle moves to the minimum", {5, 5, -5}, {5, 5, 15}, 90, -3316},
    {"x face uses the y edge", {-5, 5, 5}, {15, 5, 5}, 90, -3316},
    // Crossing (5, 5, 0) at the middle again, seen asymmetrically: the edge
    // point (5, 0, 0) gives -3676; (5, 10, 0) would give -2195.
    {"asymmetric entry at the middle", {5, 3, -5}, {5, 11, 15}, 90, -3676},
    {"angle 45 reaches the floor at r 0.93", {5, 2, -5}, {5, 2, 15}, 45, -6000},
    // Crossing (0, 0, 5) lies on FACE_X_MIN and FACE_Y_MIN; the x face wins,
    // its edge point (0, 10, 5) gives d > 0. FACE_Y_MIN would give -4000.
    {"edge crossing takes the x face", {-5, -5, 5}, {5, 5, 5}, 90, -6000},
    {"listener inside the box", {-5, 2, 5}, {5, 5, 5}, 90, -6000},
    // The x face's crossing (0, 5, -13.3) misses; the z face's (2, 5, 0) hits,
    // edge point (2, 0, 0), d = -0.8848.
    {"second candidate face hits", {-1, 5, -20}, {5, 5, 20}, 90, -691},
    {"source inside", {5, 5, 5}, {50, -7, 3}, 90, 0},
    {"source on the surface", {0, 5, 5}, {-20, 5, 5}, 90, 0},
    {"source on a corner", {10, 10, 10}, {20, 20, 20}, 90, 0},
    {"both beyond the same face", {-5, 5, 5}, {-1, 5, 20}, 90, 0},
    {"segment passes beside the face", {5, 2, -5}, {5, 20, 5}, 90, 0},
    {"segment ends on the face", {5, 5, -5}, {5, 5, 0}, 90, -6000},
    {"angle 0 gives the floor", {5, 5, -5}, {5, 5, 15}, 0, -6000},
    {"negative angle gives the floor", {5, 5, -5}, {5, 5, 15}, -10, -6000},
};

TEST(BoxObstruction, CubeExamples) {
  for (const BoxCase& c : kCubeCases) {
    EXPECT_EQ(BoxObstruction(c.source, kCube, c.listener, Model(-6000, c.angle)), c.expected)
        << c.what;
  }
}

// The same cases through the interface, the cube once as a static box and
// once as a client obstacle, in a scene where everything lies in no room.
TEST(BoxObstruction, CubeExamplesThroughTheInterface) {
  for (const bool asClientObstacle : {false, true}) {
    tivel::SceneDescription scene;
    scene.minorVersion = 1;
    ObstacleBox staticCube = kCube;
    staticCube.key = -1;
    scene.geometrySets.push_back(tivel::testing::DescribeSet(
        tivel::testing::MakeSlabTree({}, {-1}),
        asClientObstacle ? std::vector<ObstacleBox>{} : std::vector<ObstacleBox>{staticCube}));
    tivel::testing::ManagerPtr manager = tivel::testing::NewManager();
    ASSERT_EQ(tivel::testing::LoadFromMemory(*manager, tivel::WriteScene(scene)), S_OK);
    ObstacleHandle handle;
    if (asClientObstacle) {
      ASSERT_EQ(manager->AddObstacle(-1, &kCube, &handle), S_OK);
    }
    for (const BoxCase& c : kCubeCases) {
      const ObstructionModel model = Model(-6000, c.angle);
      ASSERT_EQ(manager->SetObstructionModel(&model), S_OK);
      EXPECT_EQ(tivel::testing::CommitListener(*manager, 0, c.listener), -1);
      const tivel::testing::SourceAnswer answer = tivel::testing::Evaluate(*manager, 0, c.source);
      EXPECT_EQ(answer.obstructionLevel, c.expected) << c.what;
      EXPECT_EQ(answer.obstructionRatio, c.expected < 0 ? 0.25f : 0.0f) << c.what;
    }
  }
}

TEST(BoxObstruction, FloorLevelZeroGivesZeroEverywhere) {
  for (const BoxCase& c : kCubeCases) {
    EXPECT_EQ(BoxObstruction(c.source, kCube, c.listener, Model(0, c.angle)), 0) << c.what;
  }
}

TEST(BoxObstruction, LevelScalesWithFloorAndKeyIsIgnored) {
  ObstacleBox keyed = kCube;
  keyed.key = 7;
  EXPECT_EQ(BoxObstruction({5, 5, -5}, keyed, {5, 5, 15}, Model(-3000, 90)), -1658);
}

TEST(BoxObstruction, InvertedAxisPutsEveryPointOutside) {
  // min.x > max.x: every x is below 10 or above 0, so both points share a bit.
  const ObstacleBox inverted = {OBSTACLE_KEY, {10, 0, 0}, {0, 10, 10}};
  EXPECT_EQ(BoxObstruction({5, 5, -5}, inverted, {5, 5, 15}, Model(-6000, 90)), 0);
}

TEST(RegionCode, StrictComparisonsOneBitPerAxis) {
  using namespace tivel;
  EXPECT_EQ(RegionCode({5, 5, 5}, kCube.minCorner, kCube.maxCorner), 0u);
  EXPECT_EQ(RegionCode({0, 10, 0}, kCube.minCorner, kCube.maxCorner), 0u);
  EXPECT_EQ(RegionCode({-1, 11, -1}, kCube.minCorner, kCube.maxCorner),
            REGION_X_BELOW | REGION_Y_ABOVE | REGION_Z_BELOW);
  EXPECT_EQ(RegionCode({11, -1, 11}, kCube.minCorner, kCube.maxCorner),
            REGION_X_ABOVE | REGION_Y_BELOW | REGION_Z_ABOVE);
}

TEST(CandidateFaces, OrderXYZWithNormalsAndPlanePoints) {
  using namespace tivel;
  BoxFace faces[3];
  ASSERT_EQ(CandidateFaces(REGION_X_ABOVE | REGION_Y_BELOW | REGION_Z_ABOVE, kCube.minCorner,
                           kCube.maxCorner, faces),
            3);
  EXPECT_EQ(faces[0].kind, FACE_X_MAX);
  EXPECT_EQ(faces[1].kind, FACE_Y_MIN);
  EXPECT_EQ(faces[2].kind, FACE_Z_MAX);
  EXPECT_EQ(faces[0].normal.x, 1.0f);
  EXPECT_EQ(faces[1].normal.y, -1.0f);
  EXPECT_EQ(faces[1].planePoint.x, 0.0f);
  EXPECT_EQ(faces[2].planePoint.z, 10.0f);
  EXPECT_EQ(CandidateFaces(REGION_Y_ABOVE, kCube.minCorner, kCube.maxCorner, faces), 1);
  EXPECT_EQ(faces[0].kind, FACE_Y_MAX);
  EXPECT_EQ(CandidateFaces(0, kCube.minCorner, kCube.maxCorner, faces), 0);
}

TEST(IntersectSegmentPlane, CrossingPoints) {
  using tivel::IntersectSegmentPlane;
  const Vector3 a = IntersectSegmentPlane({5, 2, -5}, {5, 2, 15}, {0, 0, 0}, {0, 0, -1});
  EXPECT_EQ(a.x, 5.0f);
  EXPECT_EQ(a.y, 2.0f);
  EXPECT_EQ(a.z, 0.0f);
  const Vector3 b = IntersectSegmentPlane({-5, 2, 5}, {5, 5, 5}, {0, 0, 0}, {-1, 0, 0});
  EXPECT_EQ(b.x, 0.0f);
  EXPECT_EQ(b.y, 3.5f);
  const Vector3 c = IntersectSegmentPlane({5, 2, -5}, {5, 20, 5}, {0, 0, 0}, {0, 0, -1});
  EXPECT_EQ(c.y, 11.0f);
  EXPECT_FALSE(tivel::PointInFace(c, tivel::FACE_Z_MIN, kCube.minCorner, kCube.maxCorner));
}

TEST(PointInFace, TestsOnlyTheFaceCoordinatesBoundsIncluded) {
  using namespace tivel;
  // z lies far outside, but FACE_Z_* faces test only x and y.
  EXPECT_TRUE(PointInFace({10, 0, 99}, FACE_Z_MIN, kCube.minCorner, kCube.maxCorner));
  EXPECT_FALSE(PointInFace({10.001f, 0, 0}, FACE_Z_MAX, kCube.minCorner, kCube.maxCorner));
  EXPECT_TRUE(PointInFace({0, 99, 10}, FACE_Y_MAX, kCube.minCorner, kCube.maxCorner));
  EXPECT_FALSE(PointInFace({0, 0, -0.001f}, FACE_Y_MIN, kCube.minCorner, kCube.maxCorner));
  EXPECT_TRUE(PointInFace({99, 10, 0}, FACE_X_MIN, kCube.minCorner, kCube.maxCorner));
  EXPECT_FALSE(PointInFace({0, 10, 10.5f}, FACE_X_MAX, kCube.minCorner, kCube.maxCorner));
}

TEST(EdgeObstruction, ZeroLengthDirectionCountsAsRightAngle) {
  // The listener on the edge point: u is the zero vector, d = 0, the floor.
  EXPECT_EQ(tivel::EdgeObstruction({5, 10, 0}, {5, 2, -5}, {5, 2, 0}, tivel::FACE_Z_MIN,
                                   kCube.minCorner, kCube.maxCorner, Model(-6000, 90)),
            -6000);
}

}  // namespace
