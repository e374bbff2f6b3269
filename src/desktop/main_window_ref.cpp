/*
 * Registers the two member fields' own addresses with GObject at construction and withdraws them
 * at destruction.
 */
#include "desktop/main_window_ref.hpp"

namespace wf::shell::desktop {

MainWindowRef::MainWindowRef(const web::MainWindow& main)
    : m_window(main.window() != nullptr ? GTK_WIDGET(main.window()) : nullptr),
      m_view(main.web_view()) {
  if (m_window != nullptr) {
    g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
  }
  if (m_view != nullptr) {
    g_object_add_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  }
}

// A null member has no registration left to remove; a live one left registered would let GObject
// later write into freed memory.
MainWindowRef::~MainWindowRef() {
  if (m_window != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
  }
  if (m_view != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  }
}

}  // namespace wf::shell::desktop
