// The description's JSON read through the library's event interface, which
// lets the reader see each key before it is stored and where it stands.
#include "tivel/common/json_text.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tivel/common/json_fields.h"

namespace tivel::tool {

namespace {

// Walks the text for the JSON library and keeps how far it has read, so
// that the reader knows where the token it was just handed ends.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    *furthest_ = ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

// "line L, column C" of the byte at `offset`, both counted from 1.
std::string Place(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// The library's message without its tag and without its own statement of
// the place, which the reader gives in its own words.
std::string LibraryMessage(const nlohmann::json::exception& error) {
  std::string message = error.what();
  if (const std::size_t tagEnd = message.find("] "); tagEnd != std::string::npos) {
    message.erase(0, tagEnd + 2);
  }
  if (message.rfind("parse error", 0) == 0) {
    if (const std::size_t placeEnd = message.find(": "); placeEnd != std::string::npos) {
      message.erase(0, placeEnd + 2);
    }
  }
  return message;
}

// Builds the document from the parser's events, with the path of each
// object open (for example `geometry[0].rooms[2]`) and where its keys stood;
// given `places`, it notes there where every value stands.
class DescriptionReader {
 public:
  DescriptionReader(std::string_view text, const char* const& furthest,
                    std::unordered_map<std::string, std::size_t>* places = nullptr)
      : text_(text), furthest_(furthest), places_(places) {}

  nlohmann::json& document() { return document_; }

  bool null() { return Store(nullptr); }
  bool boolean(bool value) { return Store(value); }
  bool number_integer(nlohmann::json::number_integer_t value) { return Store(value); }
  bool number_unsigned(nlohmann::json::number_unsigned_t value) { return Store(value); }
  bool number_float(nlohmann::json::number_float_t value, const std::string&) {
    return Store(value);
  }
  bool string(std::string& value) { return Store(std::move(value)); }
  bool binary(nlohmann::json::binary_t& value) { return Store(std::move(value)); }

  bool start_object(std::size_t) { return Open(nlohmann::json::object()); }
  bool start_array(std::size_t) { return Open(nlohmann::json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(std::string& name) {
    Frame& object = open_.back();
    const std::size_t offset = KeyOffset();
    const auto [earlier, first] = object.keyOffsets.emplace(name, offset);
    if (!first) {
      FailAt(ChildPath(object, name), "given twice, at " + Place(text_, earlier->second) +
                                          " and at " + Place(text_, offset));
    }
    object.key = std::move(name);
    readTo_ = Read();
    return true;
  }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::json::exception& error) {
    // A number that no double holds is reported at its first digit; a
    // syntax error at the character the parser stopped on.
    if (error.id == 406) {
      throw DescriptionError(Place(text_, position - std::min(position, token.size())) + ": " +
                             token + " is too large a number");
    }
    throw DescriptionError(Place(text_, position == 0 ? 0 : position - 1) + ": " +
                           LibraryMessage(error));
  }

 private:
  struct Frame {
    nlohmann::json* value;
    std::string path;
    std::string key;  // of the next member, in an object
    std::unordered_map<std::string, std::size_t> keyOffsets;
  };

  static std::string ChildPath(const Frame& parent, const std::string& key) {
    return parent.path.empty() ? key : parent.path + "." + key;
  }

  // The path of the value about to be placed.
  std::string NextPath() const {
    if (open_.empty()) return {};
    const Frame& parent = open_.back();
    return parent.value->is_array() ? parent.path + "[" + std::to_string(parent.value->size()) + "]"
                                    : ChildPath(parent, parent.key);
  }

  std::size_t Read() const { return static_cast<std::size_t>(furthest_ - text_.data()); }

  // Notes where the value about to be placed stands: a member at its key;
  // anything else at its first character, the first after what was read
  // before it that is no blank, comma or colon (a number's look-ahead is
  // one of these too).
  void NotePlace() {
    if (places_ == nullptr) return;
    std::size_t at = readTo_;
    if (!open_.empty() && open_.back().value->is_object()) {
      at = open_.back().keyOffsets.at(open_.back().key);
    } else {
      while (at < text_.size() &&
             std::string_view(" \t\r\n,:").find(text_[at]) != std::string_view::npos) {
        ++at;
      }
    }
    places_->emplace(NextPath(), at);
  }

  // The key's opening quote: the parser hands the key over just after
  // reading its closing quote.
  std::size_t KeyOffset() const {
    std::size_t at = static_cast<std::size_t>(furthest_ - text_.data()) - 1;
    while (at > 0) {
      --at;
      std::size_t backslashes = 0;
      while (backslashes < at && text_[at - backslashes - 1] == '\\') ++backslashes;
      if (text_[at] == '"' && backslashes % 2 == 0) break;
    }
    return at;
  }

  // Places a value in the open container (or as the document) and returns it.
  nlohmann::json& Put(nlohmann::json&& value) {
    NotePlace();
    readTo_ = Read();
    if (open_.empty()) return document_ = std::move(value);
    Frame& parent = open_.back();
    if (parent.value->is_array()) {
      parent.value->push_back(std::move(value));
      return parent.value->back();
    }
    return (*parent.value)[parent.key] = std::move(value);
  }

  bool Store(nlohmann::json&& value) {
    Put(std::move(value));
    return true;
  }

  bool Open(nlohmann::json&& container) {
    std::string path = NextPath();
    nlohmann::json& placed = Put(std::move(container));
    open_.push_back(Frame{&placed, std::move(path), {}, {}});
    return true;
  }

  bool Close() {
    open_.pop_back();
    readTo_ = Read();
    return true;
  }

  std::string_view text_;
  const char* const& furthest_;
  std::unordered_map<std::string, std::size_t>* places_;
  std::size_t readTo_ = 0;  // how far the text was read at the last event
  nlohmann::json document_;
  std::vector<Frame> open_;
};

}  // namespace

nlohmann::json ParseDescriptionText(std::string_view text) {
  const char* furthest = text.data();
  DescriptionReader reader(text, furthest);
  nlohmann::json::sax_parse(CountingIterator(text.data(), &furthest),
                            CountingIterator(text.data() + text.size(), &furthest), &reader);
  return std::move(reader.document());
}

DescriptionPlaces::DescriptionPlaces(std::string_view text) {
  const char* furthest = text.data();
  DescriptionReader reader(text, furthest, &offsets_);
  nlohmann::json::sax_parse(CountingIterator(text.data(), &furthest),
                            CountingIterator(text.data() + text.size(), &furthest), &reader);
  lineStarts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') lineStarts_.push_back(i + 1);
  }
}

TextPlace DescriptionPlaces::Find(const std::string& path) const {
  std::string place = path;
  auto found = offsets_.find(place);
  while (found == offsets_.end() && !place.empty()) {
    const std::size_t cut = place.find_last_of(".[");
    place.erase(cut == std::string::npos ? 0 : cut);
    found = offsets_.find(place);
  }
  if (found == offsets_.end()) return {};
  const std::size_t offset = found->second;
  const auto line = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return {static_cast<std::size_t>(line - lineStarts_.begin()), offset - *(line - 1) + 1};
}

}  // namespace tivel::tool
