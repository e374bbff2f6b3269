#pragma once
// Owning holders for GLib objects: a GObject reference that is dropped with its holder, and a
// signal connection that is disconnected with its holder.

#include <glib-object.h>

#include <utility>

namespace wf::web {

template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectRef adopt(T* object) {
    GObjectRef ref;
    ref.m_object = object;
    return ref;
  }
  // Adds a reference of its own to a borrowed object.
  static GObjectRef share(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }
  GObjectRef(const GObjectRef& other) : m_object(other.m_object) {
    if (m_object != nullptr) g_object_ref(m_object);
  }
  GObjectRef(GObjectRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~GObjectRef() {
    if (m_object != nullptr) g_object_unref(m_object);
  }

  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

// One signal handler on one object; disconnected when the holder goes (if the object is still
// alive: the holder keeps a weak pointer to it).
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
    if (m_instance != nullptr) g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
  }
  SignalConnection(SignalConnection&& other) noexcept { take(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      take(other);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (m_instance != nullptr) {
      g_signal_handler_disconnect(m_instance, m_id);
      g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    m_instance = nullptr;
    m_id = 0;
  }

 private:
  void take(SignalConnection& other) {
    m_instance = other.m_instance;
    m_id = other.m_id;
    if (m_instance != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(m_instance), &other.m_instance);
      g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    other.m_instance = nullptr;
    other.m_id = 0;
  }

  gpointer m_instance = nullptr;
  gulong m_id = 0;
};

}  // namespace wf::web
