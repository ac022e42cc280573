#pragma once
// The JSON writer of the saved documents. Its output is fixed byte for byte:
// the pretty form (two-space indentation, one key or element per line, ": "
// after keys, "[]" for an empty list) and the compact form (no whitespace).
// It appends to one growing text; no tree is built. One value always gives the
// same bytes, which the layout autosave relies on to compare texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::json {

enum class Style : std::uint8_t { Pretty, Compact };

// Shortest digits that read back exactly, ".0" after whole numbers, exponent
// with its sign; scientific notation outside 1e-5..1e15 (64-bit) or
// 1e-6..1e12 (32-bit). Non-finite values are "null".
void append_f64(std::string& out, double v);
void append_f32(std::string& out, float v);
// A JSON string: quote, backslash and control bytes escaped, all else as is.
void append_escaped(std::string& out, std::string_view s);

class Writer {
public:
    explicit Writer(Style style) : pretty_(style == Style::Pretty) { out_.reserve(128); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // The key of the next entry of the object being written.
    void key(std::string_view k);

    void null() { before_value(); out_ += "null"; done(); }
    void boolean(bool b) { before_value(); out_ += b ? "true" : "false"; done(); }
    void f64(double v) { before_value(); append_f64(out_, v); done(); }
    void f32(float v) { before_value(); append_f32(out_, v); done(); }
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void string(std::string_view s) { before_value(); append_escaped(out_, s); done(); }

    // Room for a text of about this size (the size of the last text written,
    // say), so that a large document grows without copies.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    // Inside an array, a value is preceded by its separator and indentation;
    // after a key it follows the key directly.
    void before_value() {
        if (after_key_ || depth_ == 0) return;
        separator();
    }
    void done() { after_key_ = false; empty_ = false; }
    void separator() {
        if (!empty_) out_ += ',';
        if (pretty_) newline(depth_);
    }
    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    void open(char c);
    void close(char c);

    std::string out_;
    int depth_ = 0;
    bool pretty_;
    bool empty_ = true;     // nothing written yet at the current depth
    bool after_key_ = false;
};

} // namespace vorn::json
