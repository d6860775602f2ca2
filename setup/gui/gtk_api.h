// The GTK 3 entry points of the setup window, resolved from "libgtk-3.so.0" when the window
// opens. The launcher never links GTK, so it still runs its terminal setup on machines without
// it, and says what is missing when the window is asked for there.
//
// Signatures follow the public C API with GTK's types flattened: widgets, dialogs, buffers and
// marks are opaque pointers, enumerations and gboolean are int, guint unsigned, gulong unsigned
// long, gfloat float, gdouble double.
#pragma once

namespace vtr {

// The table, in the order it is resolved: X(name, return type, parameter list).
#define VTR_GTK_ENTRIES(X)                                                                      \
  X(gtk_init_check, int, (int* argc, char*** argv))                                             \
  X(gtk_window_new, void*, (int type))                                                          \
  X(gtk_window_set_title, void, (void* window, const char* title))                              \
  X(gtk_window_set_default_size, void, (void* window, int width, int height))                   \
  X(gtk_window_set_resizable, void, (void* window, int resizable))                              \
  X(gtk_container_add, void, (void* container, void* widget))                                   \
  X(gtk_container_set_border_width, void, (void* container, unsigned border_width))             \
  X(gtk_box_new, void*, (int orientation, int spacing))                                         \
  X(gtk_box_pack_start, void, (void* box, void* child, int expand, int fill, unsigned padding)) \
  X(gtk_box_pack_end, void, (void* box, void* child, int expand, int fill, unsigned padding))   \
  X(gtk_label_new, void*, (const char* text))                                                   \
  X(gtk_label_set_xalign, void, (void* label, float xalign))                                    \
  X(gtk_label_set_line_wrap, void, (void* label, int wrap))                                     \
  X(gtk_label_set_text, void, (void* label, const char* text))                                  \
  X(gtk_entry_new, void*, ())                                                                   \
  X(gtk_entry_get_text, const char*, (void* entry))                                             \
  X(gtk_entry_set_text, void, (void* entry, const char* text))                                  \
  X(gtk_button_new_with_label, void*, (const char* label))                                      \
  X(gtk_check_button_new_with_label, void*, (const char* label))                                \
  X(gtk_toggle_button_get_active, int, (void* toggle))                                          \
  X(gtk_toggle_button_set_active, void, (void* toggle, int active))                             \
  X(gtk_widget_show_all, void, (void* widget))                                                  \
  X(gtk_widget_set_sensitive, void, (void* widget, int sensitive))                              \
  X(gtk_widget_set_size_request, void, (void* widget, int width, int height))                   \
  X(gtk_scrolled_window_new, void*, (void* hadjustment, void* vadjustment))                     \
  X(gtk_scrolled_window_set_policy, void, (void* scrolled, int hpolicy, int vpolicy))           \
  X(gtk_text_view_new, void*, ())                                                               \
  X(gtk_text_view_get_buffer, void*, (void* view))                                              \
  X(gtk_text_view_set_editable, void, (void* view, int editable))                               \
  X(gtk_text_view_set_cursor_visible, void, (void* view, int visible))                          \
  X(gtk_text_view_set_wrap_mode, void, (void* view, int mode))                                  \
  X(gtk_text_buffer_set_text, void, (void* buffer, const char* text, int length))               \
  X(gtk_text_buffer_insert_at_cursor, void, (void* buffer, const char* text, int length))       \
  X(gtk_text_buffer_get_insert, void*, (void* buffer))                                          \
  X(gtk_text_view_scroll_mark_onscreen, void, (void* view, void* mark))                         \
  X(gtk_progress_bar_new, void*, ())                                                            \
  X(gtk_progress_bar_pulse, void, (void* bar))                                                  \
  X(gtk_progress_bar_set_fraction, void, (void* bar, double fraction))                          \
  /* buttons as (const char* text, int response) pairs, ended by a null pointer */              \
  X(gtk_file_chooser_dialog_new, void*,                                                         \
    (const char* title, void* parent, int action, const char* first_button_text, ...))          \
  X(gtk_dialog_run, int, (void* dialog))                                                        \
  X(gtk_file_chooser_get_filename, char*, (void* chooser))                                      \
  X(gtk_file_chooser_set_filename, int, (void* chooser, const char* filename))                  \
  X(gtk_widget_destroy, void, (void* widget))                                                   \
  X(gtk_main, void, ())                                                                         \
  X(gtk_main_quit, void, ())                                                                    \
  X(g_signal_connect_data, unsigned long,                                                       \
    (void* instance, const char* detailed_signal, void (*handler)(), void* data,                \
     void (*destroy_data)(void* data, void* closure), int connect_flags))                       \
  X(g_timeout_add, unsigned, (unsigned interval_ms, int (*function)(void* data), void* data))   \
  X(g_free, void, (void* memory))

struct GtkApi {
  // Loads the library and resolves the table in order. Throws "GTK 3 runtime is missing
  // (install libgtk-3-0 or gtk3)" when it cannot be loaded, and "GTK 3 API unavailable: <name>"
  // at the first entry it lacks (later ones are not looked up).
  GtkApi();
  ~GtkApi();
  GtkApi(const GtkApi&) = delete;
  GtkApi& operator=(const GtkApi&) = delete;

  void* handle = nullptr;
#define VTR_GTK_MEMBER(name, result, parameters) result(*name) parameters = nullptr;
  VTR_GTK_ENTRIES(VTR_GTK_MEMBER)
#undef VTR_GTK_MEMBER
};

// The names of the table, in order.
inline constexpr const char* kGtkEntryNames[] = {
#define VTR_GTK_NAME(name, result, parameters) #name,
    VTR_GTK_ENTRIES(VTR_GTK_NAME)
#undef VTR_GTK_NAME
};

}  // namespace vtr
