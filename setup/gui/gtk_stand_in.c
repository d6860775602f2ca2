/* A stand-in for libgtk-3.so.0 that exports the setup window's entry points as empty
   functions, except each one whose OMIT_<name> is defined, for the tests of an incomplete GTK
   runtime.
   Only the names matter: the launcher stops before calling any of them. */
#define STAND_IN(name) \
  void name(void) {}

#ifndef OMIT_gtk_init_check
/* Each block below is compiled unless its OMIT_ macro is defined. A build with OMIT_g_timeout_add,
   for example, gives a library that lacks only that symbol, and GtkApi's constructor then throws
   naming it, after looking up every earlier entry and none after it. Every function is declared
   void(void), whatever its real signature, because dlsym resolves names only. The blocks follow
   the order of VTR_GTK_ENTRIES, and that order decides which name is reported first when several
   are omitted. gtk_init_check comes first, so omitting it fails the very first lookup. */
STAND_IN(gtk_init_check)
#endif
#ifndef OMIT_gtk_window_new
STAND_IN(gtk_window_new)
#endif
#ifndef OMIT_gtk_window_set_title
STAND_IN(gtk_window_set_title)
#endif
#ifndef OMIT_gtk_window_set_default_size
STAND_IN(gtk_window_set_default_size)
#endif
#ifndef OMIT_gtk_window_set_resizable
STAND_IN(gtk_window_set_resizable)
#endif
#ifndef OMIT_gtk_container_add
STAND_IN(gtk_container_add)
#endif
#ifndef OMIT_gtk_container_set_border_width
STAND_IN(gtk_container_set_border_width)
#endif
#ifndef OMIT_gtk_box_new
STAND_IN(gtk_box_new)
#endif
#ifndef OMIT_gtk_box_pack_start
STAND_IN(gtk_box_pack_start)
#endif
#ifndef OMIT_gtk_box_pack_end
STAND_IN(gtk_box_pack_end)
#endif
#ifndef OMIT_gtk_label_new
STAND_IN(gtk_label_new)
#endif
#ifndef OMIT_gtk_label_set_xalign
STAND_IN(gtk_label_set_xalign)
#endif
#ifndef OMIT_gtk_label_set_line_wrap
STAND_IN(gtk_label_set_line_wrap)
#endif
#ifndef OMIT_gtk_label_set_text
STAND_IN(gtk_label_set_text)
#endif
#ifndef OMIT_gtk_entry_new
STAND_IN(gtk_entry_new)
#endif
#ifndef OMIT_gtk_entry_get_text
STAND_IN(gtk_entry_get_text)
#endif
#ifndef OMIT_gtk_entry_set_text
STAND_IN(gtk_entry_set_text)
#endif
#ifndef OMIT_gtk_button_new_with_label
STAND_IN(gtk_button_new_with_label)
#endif
#ifndef OMIT_gtk_check_button_new_with_label
STAND_IN(gtk_check_button_new_with_label)
#endif
#ifndef OMIT_gtk_toggle_button_get_active
STAND_IN(gtk_toggle_button_get_active)
#endif
#ifndef OMIT_gtk_toggle_button_set_active
STAND_IN(gtk_toggle_button_set_active)
#endif
#ifndef OMIT_gtk_widget_show_all
STAND_IN(gtk_widget_show_all)
#endif
#ifndef OMIT_gtk_widget_set_sensitive
STAND_IN(gtk_widget_set_sensitive)
#endif
#ifndef OMIT_gtk_widget_set_size_request
STAND_IN(gtk_widget_set_size_request)
#endif
#ifndef OMIT_gtk_scrolled_window_new
STAND_IN(gtk_scrolled_window_new)
#endif
#ifndef OMIT_gtk_scrolled_window_set_policy
STAND_IN(gtk_scrolled_window_set_policy)
#endif
#ifndef OMIT_gtk_text_view_new
STAND_IN(gtk_text_view_new)
#endif
#ifndef OMIT_gtk_text_view_get_buffer
STAND_IN(gtk_text_view_get_buffer)
#endif
#ifndef OMIT_gtk_text_view_set_editable
STAND_IN(gtk_text_view_set_editable)
#endif
#ifndef OMIT_gtk_text_view_set_cursor_visible
STAND_IN(gtk_text_view_set_cursor_visible)
#endif
#ifndef OMIT_gtk_text_view_set_wrap_mode
STAND_IN(gtk_text_view_set_wrap_mode)
#endif
#ifndef OMIT_gtk_text_buffer_set_text
STAND_IN(gtk_text_buffer_set_text)
#endif
#ifndef OMIT_gtk_text_buffer_insert_at_cursor
STAND_IN(gtk_text_buffer_insert_at_cursor)
#endif
#ifndef OMIT_gtk_text_buffer_get_insert
STAND_IN(gtk_text_buffer_get_insert)
#endif
#ifndef OMIT_gtk_text_view_scroll_mark_onscreen
STAND_IN(gtk_text_view_scroll_mark_onscreen)
#endif
#ifndef OMIT_gtk_progress_bar_new
STAND_IN(gtk_progress_bar_new)
#endif
#ifndef OMIT_gtk_progress_bar_pulse
STAND_IN(gtk_progress_bar_pulse)
#endif
#ifndef OMIT_gtk_progress_bar_set_fraction
STAND_IN(gtk_progress_bar_set_fraction)
#endif
#ifndef OMIT_gtk_file_chooser_dialog_new
STAND_IN(gtk_file_chooser_dialog_new)
#endif
#ifndef OMIT_gtk_dialog_run
STAND_IN(gtk_dialog_run)
#endif
#ifndef OMIT_gtk_file_chooser_get_filename
STAND_IN(gtk_file_chooser_get_filename)
#endif
#ifndef OMIT_gtk_file_chooser_set_filename
STAND_IN(gtk_file_chooser_set_filename)
#endif
#ifndef OMIT_gtk_widget_destroy
STAND_IN(gtk_widget_destroy)
#endif
#ifndef OMIT_gtk_main
STAND_IN(gtk_main)
#endif
#ifndef OMIT_gtk_main_quit
STAND_IN(gtk_main_quit)
#endif
#ifndef OMIT_g_signal_connect_data
STAND_IN(g_signal_connect_data)
#endif
#ifndef OMIT_g_timeout_add
STAND_IN(g_timeout_add)
#endif
#ifndef OMIT_g_free
STAND_IN(g_free)
#endif
