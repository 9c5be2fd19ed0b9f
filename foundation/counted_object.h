#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// The root of the reference-counted classes. The count is plain (not atomic):
// such objects belong to the one program thread. A new object has count 0;
// the first handle that takes it adds the first reference, and the release of
// the last reference deletes it through the virtual destructor. An object that
// no handle ever took must be deleted by its creator.
class CountedObject {
 public:
  CountedObject() = default;
  // A copy is a new object: it starts unreferenced, and assignment leaves
  // each object's own count alone.
  CountedObject(const CountedObject&) {}
  CountedObject& operator=(const CountedObject&) { return *this; }
  virtual ~CountedObject() = default;

  void AddReference() const { ++refCount_; }

  // Drops one reference; the last one deletes the object.
  void ReleaseReference() const {
    assert(refCount_ > 0);
    if (--refCount_ == 0) delete this;
  }

  uint32_t ReferenceCount() const { return refCount_; }

 private:
  mutable uint32_t refCount_ = 0;
};

// A one-word handle to a counted object; null by default. Copies add a
// reference, destruction and Release drop one.
template <class T>
class CountedPtr {
 public:
  CountedPtr() noexcept = default;
  CountedPtr(std::nullptr_t) noexcept {}

  // Takes a reference to `object` (null allowed).
  explicit CountedPtr(T* object) : object_(object) { Acquire(object_); }

  CountedPtr(const CountedPtr& other) : object_(other.object_) { Acquire(object_); }
  CountedPtr(CountedPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  CountedPtr(const CountedPtr<U>& other) : object_(other.Get()) {
    Acquire(object_);
  }

  ~CountedPtr() { Drop(object_); }

  // The new object is referenced before the old one is released, so
  // assigning a handle to itself, or to a handle that only the old object
  // keeps alive, is safe.
  CountedPtr& operator=(const CountedPtr& other) {
    Reset(other.object_);
    return *this;
  }
  CountedPtr& operator=(CountedPtr&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(object_, std::exchange(other.object_, nullptr));
      Drop(old);
    }
    return *this;
  }
  CountedPtr& operator=(std::nullptr_t) {
    Release();
    return *this;
  }

  // A new T, held with one reference.
  template <class... Args>
  static CountedPtr Create(Args&&... args) {
    return CountedPtr(new T(std::forward<Args>(args)...));
  }

  // Drops the reference (deleting the object when it was the last); the
  // handle becomes null.
  void Release() {
    T* old = std::exchange(object_, nullptr);
    Drop(old);
  }

  // Holds `object` instead (null allowed).
  void Reset(T* object) {
    Acquire(object);
    T* old = std::exchange(object_, object);
    Drop(old);
  }

  T* Get() const { return object_; }
  T* operator->() const {
    assert(object_);
    return object_;
  }
  T& operator*() const {
    assert(object_);
    return *object_;
  }
  explicit operator bool() const { return object_ != nullptr; }

  friend bool operator==(const CountedPtr& a, const CountedPtr& b) { return a.object_ == b.object_; }
  friend bool operator==(const CountedPtr& a, std::nullptr_t) { return a.object_ == nullptr; }

 private:
  static void Acquire(T* object) {
    if (object) static_cast<const CountedObject*>(object)->AddReference();
  }
  static void Drop(T* object) {
    if (object) static_cast<const CountedObject*>(object)->ReleaseReference();
  }

  T* object_ = nullptr;
};
