// Greedy label placement.
#include "tivel/picture/label_placement.h"

#include <algorithm>

namespace tivel::tool {

bool PictureBox::Overlaps(const PictureBox& other) const {
  return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
         other.y < y + height;
}

// The edges count as inside, so a box equal to the bounds passes.
bool PictureBox::Inside(const PictureBox& bounds) const {
  return x >= bounds.x && y >= bounds.y && x + width <= bounds.x + bounds.width &&
         y + height <= bounds.y + bounds.height;
}

std::vector<std::optional<std::size_t>> PlaceLabels(const std::vector<LabelRequest>& requests,
                                                    const std::vector<PictureBox>& marks,
                                                    const PictureBox& bounds) {
  // Starts with none for each request; a request without candidates, or with no free place, stays
  // that way.
  std::vector<std::optional<std::size_t>> chosen(requests.size());
  std::vector<PictureBox> placed;
  // Places beside what a label names go before any that needs a leader.
  for (const bool leaders : {false, true}) {
    for (std::size_t r = 0; r < requests.size(); ++r) {
      // A label placed in the first pass keeps its place in the second.
      if (chosen[r]) continue;
      const std::vector<LabelCandidate>& candidates = requests[r].candidates;
      for (std::size_t c = 0; c < candidates.size(); ++c) {
        // Candidates of the other kind are skipped, not removed, so `c` stays an index into the
        // request's full list, as the caller needs it.
        if (candidates[c].leader != leaders) continue;
        const PictureBox& box = candidates[c].box;
        const auto overlaps = [&box](const PictureBox& other) { return box.Overlaps(other); };
        if (!box.Inside(bounds) || std::any_of(marks.begin(), marks.end(), overlaps) ||
            std::any_of(placed.begin(), placed.end(), overlaps)) {
          continue;
        }
        chosen[r] = c;
        // Blocks this place for later requests in this pass and for all of the second pass, so the
        // order of requests is their priority.
        placed.push_back(box);
        break;
      }
    }
  }
  return chosen;
}

}  // namespace tivel::tool
