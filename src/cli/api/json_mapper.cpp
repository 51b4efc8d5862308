#include "cli/api/json_mapper.h"

// RapidJSON 1.1's internal stack adds an offset to its null pointer before its first
// allocation (later releases compare differences instead); the undefined-behaviour sanitizer's
// pointer check is turned off for RapidJSON's own functions only.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <limits>

#include "base/ascii.h"
#include "base/text.h"

namespace torvek::api {

namespace detail {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct Node {
    JsonKind kind = JsonKind::kNull;
    bool flag = false;  // a boolean's value, or whether a number is integral
    // Spans of the shared text pool: the value's text, and its name inside its parent object.
    std::uint32_t textOffset = 0;
    std::uint32_t textLength = 0;
    std::uint32_t keyOffset = 0;
    std::uint32_t keyLength = 0;
    // Children as a singly linked list, so a node needs no allocation of its own.
    std::uint32_t firstChild = kNone;
    std::uint32_t lastChild = kNone;
    std::uint32_t next = kNone;
};

struct JsonNodes {
    std::vector<Node> nodes;
    std::string pool;

    std::string_view span(std::uint32_t offset, std::uint32_t length) const {
        return std::string_view(pool).substr(offset, length);
    }
};

}  // namespace detail

// ---- JsonNode

JsonKind JsonNode::kind() const {
    return nodes_->nodes[index_].kind;
}

bool JsonNode::boolean() const {
    const detail::Node& node = nodes_->nodes[index_];
    return node.kind == JsonKind::kBoolean && node.flag;
}

bool JsonNode::isIntegral() const {
    const detail::Node& node = nodes_->nodes[index_];
    return node.kind == JsonKind::kNumber && node.flag;
}

std::string_view JsonNode::text() const {
    const detail::Node& node = nodes_->nodes[index_];
    return nodes_->span(node.textOffset, node.textLength);
}

std::vector<JsonNode> JsonNode::elements() const {
    std::vector<JsonNode> result;
    if (kind() != JsonKind::kArray) return result;
    for (std::uint32_t child = nodes_->nodes[index_].firstChild; child != detail::kNone;
         child = nodes_->nodes[child].next) {
        result.push_back(JsonNode(nodes_, child));
    }
    return result;
}

std::vector<std::pair<std::string_view, JsonNode>> JsonNode::members() const {
    std::vector<std::pair<std::string_view, JsonNode>> result;
    if (kind() != JsonKind::kObject) return result;
    for (std::uint32_t child = nodes_->nodes[index_].firstChild; child != detail::kNone;
         child = nodes_->nodes[child].next) {
        const detail::Node& node = nodes_->nodes[child];
        result.emplace_back(nodes_->span(node.keyOffset, node.keyLength), JsonNode(nodes_, child));
    }
    return result;
}

std::optional<JsonNode> JsonNode::member(std::string_view name) const {
    if (kind() != JsonKind::kObject) return std::nullopt;
    std::optional<JsonNode> found;
    for (std::uint32_t child = nodes_->nodes[index_].firstChild; child != detail::kNone;
         child = nodes_->nodes[child].next) {
        const detail::Node& node = nodes_->nodes[child];
        if (nodes_->span(node.keyOffset, node.keyLength) == name) found = JsonNode(nodes_, child);
    }
    return found;
}

// ---- JsonTree

JsonTree::JsonTree() = default;
JsonTree::JsonTree(std::unique_ptr<detail::JsonNodes> nodes) : nodes_(std::move(nodes)) {}
JsonTree::JsonTree(JsonTree&&) noexcept = default;
JsonTree& JsonTree::operator=(JsonTree&&) noexcept = default;
JsonTree::~JsonTree() = default;

std::optional<JsonNode> JsonTree::root() const {
    if (!nodes_ || nodes_->nodes.empty()) return std::nullopt;
    return JsonNode(nodes_.get(), 0);
}

namespace {

// ---- Reading

// Receives the reader's events and appends each value to the flat table. Containers still open
// are kept on a heap stack, so nesting depth costs memory, not call stack.
class TreeBuilder {
public:
    using Ch = char;

    TreeBuilder() : nodes_(std::make_unique<detail::JsonNodes>()) {}

    bool Null() { return add(JsonKind::kNull, false, {}); }
    bool Bool(bool value) { return add(JsonKind::kBoolean, value, {}); }
    // Numbers arrive as their text (RawNumber) only.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool) {
        const std::string_view number(text, length);
        const bool integral = number.find_first_of(".eE") == std::string_view::npos;
        return add(JsonKind::kNumber, integral, number);
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool) {
        return add(JsonKind::kString, false, std::string_view(text, length));
    }
    bool Key(const Ch* text, rapidjson::SizeType length, bool) {
        pendingKey_ = store(std::string_view(text, length));
        return true;
    }
    bool StartObject() { return open(JsonKind::kObject); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(JsonKind::kArray); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    std::unique_ptr<detail::JsonNodes> finish() { return std::move(nodes_); }

private:
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    // The caller has checked that the whole input fits the 32-bit spans; every text stored is
    // no longer than the input that held it.
    Span store(std::string_view text) {
        Span span{static_cast<std::uint32_t>(nodes_->pool.size()),
                  static_cast<std::uint32_t>(text.size())};
        nodes_->pool.append(text);
        return span;
    }

    bool add(JsonKind kind, bool flag, std::string_view text) {
        std::vector<detail::Node>& nodes = nodes_->nodes;
        const auto index = static_cast<std::uint32_t>(nodes.size());
        detail::Node node;
        node.kind = kind;
        node.flag = flag;
        const Span textSpan = store(text);
        node.textOffset = textSpan.offset;
        node.textLength = textSpan.length;
        if (!open_.empty()) {
            detail::Node& parent = nodes[open_.back()];
            if (parent.kind == JsonKind::kObject) {
                node.keyOffset = pendingKey_.offset;
                node.keyLength = pendingKey_.length;
            }
            if (parent.lastChild == detail::kNone) {
                parent.firstChild = index;
            } else {
                nodes[parent.lastChild].next = index;
            }
            parent.lastChild = index;
        }
        nodes.push_back(node);
        return true;
    }

    bool open(JsonKind kind) {
        const auto index = static_cast<std::uint32_t>(nodes_->nodes.size());
        add(kind, false, {});
        open_.push_back(index);
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    std::unique_ptr<detail::JsonNodes> nodes_;
    std::vector<std::uint32_t> open_;
    Span pendingKey_;
};

// ---- Lone surrogate escapes

// The code unit of the \uXXXX escape that starts at `at`, if one does.
std::optional<unsigned> unicodeEscape(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (base::isAsciiDigit(c)) {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The JSON grammar allows an escaped surrogate that is not half of a pair, but RapidJSON refuses
// a lone high one and hands on a lone low one as bytes that are no UTF-8. Both are to read as
// U+FFFD, so each is rewritten as \uFFFD before the reader sees the text; that keeps the length,
// and the reader's offsets stay those of the answer. Nothing when the text holds none.
std::optional<std::string> withoutLoneSurrogates(std::string_view text) {
    std::optional<std::string> mended;
    bool inString = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (!inString || (c != '\\' && c != '"')) {
            inString = inString || c == '"';
            ++at;
        } else if (c == '"') {
            inString = false;
            ++at;
        } else if (const auto unit = unicodeEscape(text, at); !unit) {
            at += 2;  // any other escape; a malformed one is the reader's to refuse
        } else if (const auto next = unicodeEscape(text, at + 6);
                   isHighSurrogate(*unit) && next && isLowSurrogate(*next)) {
            at += 12;  // a pair
        } else {
            if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
                if (!mended) mended.emplace(text);
                mended->replace(at, 6, "\\uFFFD");
            }
            at += 6;
        }
    }
    return mended;
}

// ---- Writing

// One compact JSON object. RapidJSON's writer escapes exactly what JSON requires: the quotation
// mark, the reverse solidus, and U+0000..U+001F (\b \t \n \f \r by name, the rest as \u00XX with
// upper-case digits); "/", U+007F and everything beyond ASCII go out as they are.
class BodyWriter {
public:
    BodyWriter() : writer_(buffer_) { check(writer_.StartObject()); }

    void text(std::string_view name, const std::optional<std::string>& value) {
        if (!value) return;
        key(name);
        string(*value);
    }

    void tags(std::string_view name, const std::optional<TagMap>& value) {
        if (!value) return;
        key(name);
        check(writer_.StartObject());
        for (const auto& [tagName, tagValue] : *value) {
            key(tagName);
            string(tagValue);
        }
        check(writer_.EndObject());
    }

    void integer(std::string_view name, const std::optional<std::int64_t>& value) {
        if (!value) return;
        key(name);
        check(writer_.Int64(*value));
    }

    std::string finish() {
        check(writer_.EndObject());
        return std::string(buffer_.GetString(), buffer_.GetSize());
    }

private:
    // Text as the writer takes it: valid UTF-8 (a text can come from raw command-line bytes, and
    // the body must stay valid UTF-8, so each malformed sequence becomes U+FFFD) and no longer
    // than the writer's length type.
    class Utf8Text {
    public:
        explicit Utf8Text(std::string_view text) : text_(base::wellFormedUtf8(text)) {
            if (text_.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
                throw JsonWriteError("text too long for the JSON writer");
            }
        }
        const std::string& operator*() const { return text_; }

    private:
        std::string text_;
    };

    void key(std::string_view name) {
        const Utf8Text text(name);
        check(writer_.Key((*text).data(), static_cast<rapidjson::SizeType>((*text).size())));
    }

    void string(std::string_view value) {
        const Utf8Text text(value);
        check(writer_.String((*text).data(), static_cast<rapidjson::SizeType>((*text).size())));
    }

    // The writer refuses only what it cannot write; say so rather than send half a body.
    static void check(bool written) {
        if (!written) throw JsonWriteError("JSON writer failed");
    }

    rapidjson::StringBuffer buffer_;
    rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

}  // namespace

// ---- JsonMapper

std::string JsonMapper::write(const SnapshotRequest& request) const {
    BodyWriter body;
    body.text("data", request.data);
    body.text("agent", request.agent);
    body.text("flow", request.flow);
    body.tags("tags", request.tags);
    body.text("descript", request.descript);
    return body.finish();
}

std::string JsonMapper::write(const RestoreRequest& request) const {
    BodyWriter body;
    body.text("agent", request.agent);
    body.text("targetDatasource", request.targetDatasource);
    body.tags("tags", request.tags);
    body.integer("versionId", request.versionId);
    body.text("confirmDatasource", request.confirmDatasource);
    return body.finish();
}

JsonTree JsonMapper::readTree(std::string_view text) const {
    // Only these four count as white space around a JSON value; anything else makes the text a
    // malformed document rather than a missing one.
    if (text.find_first_not_of(" \t\n\r") == std::string_view::npos) return JsonTree();
    if (text.size() >= detail::kNone) throw JsonParseError("JSON text too long");

    // Iterative: deep nesting must not exhaust the call stack. Numbers as text: the callers
    // convert them from their exact spelling.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                                rapidjson::kParseNumbersAsStringsFlag |
                                rapidjson::kParseValidateEncodingFlag;
    const std::optional<std::string> mended = withoutLoneSurrogates(text);
    const std::string_view input = mended ? std::string_view(*mended) : text;
    rapidjson::MemoryStream stream(input.data(), input.size());
    TreeBuilder builder;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
    if (result.IsError()) {
        throw JsonParseError(std::string(rapidjson::GetParseError_En(result.Code())) +
                             " at offset " + std::to_string(result.Offset()));
    }
    return JsonTree(builder.finish());
}

}  // namespace torvek::api
