/* A message box as a GTK dialog. The toolkit is the one the file manager has
 * loaded (GTK 4 in Nautilus 43, GTK 3 in Caja and Nemo), looked up at run
 * time, so one module source serves both. Without a display the text goes
 * to the log. */
#include "explorer_ext/filemanager/message_box.h"

#include <dlfcn.h>
#include <glib-object.h>

enum { kMessageInfo = 0, kButtonsOk = 1 };

typedef void *(*DialogNewFn)(void *parent, int flags, int type, int buttons, const char *format, ...);
typedef void (*WindowFn)(void *window);
typedef void (*SetTitleFn)(void *window, const char *title);
typedef void *(*DisplayFn)(void);

static void close_dialog(void *dialog, int response, gpointer unused) {
  (void)response;
  (void)unused;
  /* GTK 4 destroys a window with gtk_window_destroy, GTK 3 with gtk_widget_destroy. */
  WindowFn destroy = (WindowFn)dlsym(RTLD_DEFAULT, "gtk_window_destroy");
  if (!destroy) destroy = (WindowFn)dlsym(RTLD_DEFAULT, "gtk_widget_destroy");
  if (destroy) destroy(dialog);
}

void orva_show_message_box(const char *text, const char *title, void *data) {
  (void)data;
  DialogNewFn dialog_new = (DialogNewFn)dlsym(RTLD_DEFAULT, "gtk_message_dialog_new");
  SetTitleFn set_title = (SetTitleFn)dlsym(RTLD_DEFAULT, "gtk_window_set_title");
  WindowFn present = (WindowFn)dlsym(RTLD_DEFAULT, "gtk_window_present");
  DisplayFn display = (DisplayFn)dlsym(RTLD_DEFAULT, "gdk_display_get_default");
  if (!dialog_new || !set_title || !present || !display || !display()) {
    g_message("%s: %s", title, text);
    return;
  }
  void *dialog = dialog_new(NULL, 0, kMessageInfo, kButtonsOk, "%s", text);
  set_title(dialog, title);
  g_signal_connect(dialog, "response", G_CALLBACK(close_dialog), NULL);
  present(dialog);
}
