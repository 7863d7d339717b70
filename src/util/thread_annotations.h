// Which lock guards what, said where the compiler checks it: clang's
// thread-safety analysis (-Wthread-safety, the clang build) reads these;
// other compilers see plain std::mutex and std::lock_guard.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define HALVO_TSA(x) __attribute__((x))
#else
#define HALVO_TSA(x)
#endif

#define CAPABILITY(x) HALVO_TSA(capability(x))
#define SCOPED_CAPABILITY HALVO_TSA(scoped_lockable)
#define GUARDED_BY(m) HALVO_TSA(guarded_by(m))
#define PT_GUARDED_BY(m) HALVO_TSA(pt_guarded_by(m))
#define REQUIRES(...) HALVO_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) HALVO_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) HALVO_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) HALVO_TSA(release_capability(__VA_ARGS__))

namespace halvo {

// A std::mutex the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }
  std::mutex& native() { return m_; }

 private:
  std::mutex m_;
};

// Holds a Mutex for the life of the object.
class SCOPED_CAPABILITY Lock {
 public:
  explicit Lock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~Lock() RELEASE() { m_.unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  // For condition variables: the underlying lock, held as this object holds it.
  std::unique_lock<std::mutex> adopt() { return std::unique_lock<std::mutex>(m_.native(), std::adopt_lock); }

 private:
  Mutex& m_;
};

}  // namespace halvo
