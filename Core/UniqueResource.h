#pragma once
// One move-only owner for every handle the program holds: kernel handles, sockets, find handles,
// global memory. A Traits type names the handle type, the value that means "none" and how a
// handle is closed; the owner closes what it holds when it goes, and release() hands it over.
//
//   struct Traits {
//     using Handle = ...;
//     static Handle Invalid();            // the value that means "no handle"
//     static bool IsValid(Handle h);      // optional: more than one "none" value
//     static void Close(Handle h);        // called only for a valid handle
//   };

#include <utility>

namespace kv {

template <typename Traits>
class UniqueResource {
 public:
  using Handle = typename Traits::Handle;

  UniqueResource() = default;
  explicit UniqueResource(Handle handle) : m_Handle(handle) {}
  ~UniqueResource() { reset(); }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : m_Handle(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Handle get() const { return m_Handle; }
  bool valid() const { return IsValid(m_Handle); }
  explicit operator bool() const { return valid(); }
  // Hands the handle over; this owner no longer closes it.
  Handle release() { return std::exchange(m_Handle, Traits::Invalid()); }
  void reset(Handle handle = Traits::Invalid()) {
    const Handle old = std::exchange(m_Handle, handle);
    if (IsValid(old)) Traits::Close(old);
  }

 private:
  static bool IsValid(Handle handle) {
    if constexpr (requires { Traits::IsValid(handle); }) {
      return Traits::IsValid(handle);
    } else {
      return handle != Traits::Invalid();
    }
  }

  Handle m_Handle = Traits::Invalid();
};

}  // namespace kv
