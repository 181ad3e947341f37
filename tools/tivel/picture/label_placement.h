// Where the names in a picture go: each label takes the first of its
// candidate places that stays in the bounds and clear of the marks and of
// the labels placed before it, every label's places beside what it names
// coming before anyone's places with a leader. A label with no such place
// is dropped, and the caller says so.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace tivel::tool {

// An axis-aligned box in picture coordinates.
struct PictureBox {
  double x = 0, y = 0, width = 0, height = 0;
  // Boxes that only touch do not overlap.
  bool Overlaps(const PictureBox& other) const;
  bool Inside(const PictureBox& bounds) const;
};

struct LabelCandidate {
  PictureBox box;
  bool leader = false;  // away from what it names: joined to it by a line
};

struct LabelRequest {
  std::vector<LabelCandidate> candidates;  // best first
};

// For each request the index of the candidate it takes (requests in order,
// the first come first, once without leaders and once with); none for a
// label that could not be placed.
std::vector<std::optional<std::size_t>> PlaceLabels(const std::vector<LabelRequest>& requests,
                                                    const std::vector<PictureBox>& marks,
                                                    const PictureBox& bounds);

}  // namespace tivel::tool
