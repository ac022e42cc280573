#pragma once
// Errors of the MP4/MOV reader and the small "value or error" type the tesk
// libraries return. Texts are English only; the application wraps them.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

#include "tesk-mp4/fourcc.h"

namespace tesk {

template <class T, class E>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return std::get<1>(v_); }
    E& error() { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

} // namespace tesk

namespace tesk::mp4 {

struct Mp4Error {
    enum class Kind { Io, NotMp4, NoMoov, InvalidSize, Truncated, InconsistentSampleTable };

    Kind kind = Kind::Io;
    std::string detail;      // Io: the system's text; InconsistentSampleTable: the fixed text
    FourCc box{};            // InvalidSize, Truncated
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // InvalidSize

    static Mp4Error make(Kind k, std::string detail = {}, FourCc box = {}, std::uint64_t offset = 0,
                         std::uint64_t size = 0) {
        return {k, std::move(detail), box, offset, size};
    }
    static Mp4Error io(std::string what) { return make(Kind::Io, std::move(what)); }
    // The system's text for the errno of the call that just failed.
    static Mp4Error io_errno() { return io(std::strerror(errno)); }
    static Mp4Error not_mp4() { return make(Kind::NotMp4); }
    static Mp4Error no_moov() { return make(Kind::NoMoov); }
    static Mp4Error invalid_size(FourCc box, std::uint64_t offset, std::uint64_t size) {
        return make(Kind::InvalidSize, {}, box, offset, size);
    }
    static Mp4Error truncated(FourCc box, std::uint64_t offset) { return make(Kind::Truncated, {}, box, offset); }
    static Mp4Error table(std::string what) { return make(Kind::InconsistentSampleTable, std::move(what)); }

    std::string text() const;
};

template <class T>
using Mp4Result = Expected<T, Mp4Error>;

} // namespace tesk::mp4
