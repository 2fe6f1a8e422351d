/* The file-manager module: an info provider that gives each local file the
 * emblem of its overlay, and a menu provider that offers the extension's
 * context menu. Both ask the extension through the shell core, as the shell
 * host does. Compiled once for each file manager (see fm_api.h). */
#include <gio/gio.h>
#include <glib-object.h>

#include "explorer_ext/filemanager/fm_api.h"
#include "explorer_ext/filemanager/message_box.h"
#include "explorer_ext/host/orva_shell_core.h"

/* Marks the entry points as exported so the file manager can find them by name. */
#define ORVA_FM_EXPORT __attribute__((visibility("default")))

/* The provider object holds no state; the module's shared state is the two statics below. */
typedef struct {
  GObject parent;
} OrvaProvider;

typedef struct {
  GObjectClass parent;
} OrvaProviderClass;

/* Set by module_initialize and reported by module_list_types. */
static GType orva_provider_type = 0;
/* One shell core for the module, created on first initialisation and passed to every core call. */
static OrvaShellCore *orva_core = NULL;

/* The local path of a file, or NULL for a file that is not local. */
static char *local_path(FmFileInfo *file) {
  /* The location is released once its path is copied; g_file_get_path gives NULL when there is no
     local path. */
  GFile *location = FM_FN(file_info_get_location)(file);
  if (!location) return NULL;
  char *path = g_file_get_path(location);
  g_object_unref(location);
  return path;
}

static FmOperationResult update_file_info(FmInfoProvider *provider, FmFileInfo *file, GClosure *update_complete,
                                          FmOperationHandle **handle) {
  (void)provider;
  (void)update_complete;
  /* Work always ends synchronously, so no handle is handed out and cancel_update has nothing to
     do. */
  if (handle) *handle = NULL;
  char *path = local_path(file);
  if (path) {
    /* A name of 64 bytes or more makes the core return 0, so no emblem is added. */
    char emblem[64];
    if (orva_shell_core_emblem(orva_core, path, emblem, sizeof emblem)) FM_FN(file_info_add_emblem)(file, emblem);
    g_free(path);
  }
  return FM_OPERATION_COMPLETE;
}

static void cancel_update(FmInfoProvider *provider, FmOperationHandle *handle) {
  (void)provider;
  (void)handle;
}

static void on_activate(FmMenuItem *item, gpointer unused) {
  (void)unused;
  /* The menu and command id were attached by make_item; the item's reference keeps the menu alive. */
  OrvaShellMenu *menu = g_object_get_data(G_OBJECT(item), "orva-menu");
  const unsigned id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "orva-command"));
  if (menu) orva_shell_menu_invoke(menu, id, orva_show_message_box, NULL);
}

static FmMenuItem *make_item(OrvaShellMenu *menu, const OrvaShellMenuEntry *entry) {
  /* The command id keeps item names distinct within one menu, for example "OrvaShellExt::3". */
  char *name = g_strdup_printf("OrvaShellExt::%u", entry->id);
  FmMenuItem *item = FM_FN(menu_item_new)(name, entry->text, entry->help, NULL);
  g_free(name);
  /* Each item holds its own menu reference, dropped when the item is destroyed, so the menu
     outlives the unref in menu_items. */
  g_object_set_data_full(G_OBJECT(item), "orva-menu", orva_shell_menu_ref(menu),
                         (GDestroyNotify)orva_shell_menu_unref);
  g_object_set_data(G_OBJECT(item), "orva-command", GUINT_TO_POINTER(entry->id));
  g_signal_connect(item, "activate", G_CALLBACK(on_activate), NULL);
  return item;
}

/* The menu's entries as file-manager items: the top entries with their
 * submenus; separators are the file manager's own business. */
static GList *menu_items(const char *const *paths, size_t count, int background) {
  OrvaShellMenu *menu = orva_shell_core_menu(orva_core, paths, count, background);
  if (!menu) return NULL;
  const OrvaShellMenuEntry *entries = NULL;
  const size_t n = orva_shell_menu_entries(menu, &entries);
  GList *items = NULL;
  for (size_t i = 0; i < n; ++i) {
    /* Only top-level, non-separator entries become items here; their children are found by
       scanning for entries whose parent is this index. */
    if (entries[i].parent != -1 || entries[i].separator) continue;
    FmMenuItem *item = make_item(menu, &entries[i]);
    if (entries[i].has_submenu) {
      FmMenu *submenu = FM_FN(menu_new)();
      for (size_t j = 0; j < n; ++j) {
        /* parent is the flat index of the owning entry, so it is compared with i. */
        if (entries[j].parent != (int)i || entries[j].separator) continue;
        FmMenuItem *child = make_item(menu, &entries[j]);
        FM_FN(menu_append_item)(submenu, child);
        g_object_unref(child);
      }
      FM_FN(menu_item_set_submenu)(item, submenu);
      g_object_unref(submenu);
    }
    items = g_list_append(items, item);
  }
  /* Drops the reference from orva_shell_core_menu; the items now hold the menu. */
  orva_shell_menu_unref(menu);
  return items;
}

static GList *get_file_items(FmMenuProvider *provider, FM_WINDOW_PARAM GList *files) {
  (void)provider;
  GPtrArray *paths = g_ptr_array_new_with_free_func(g_free);
  for (GList *l = files; l; l = l->next) {
    char *path = local_path(l->data);
    if (path) g_ptr_array_add(paths, path);
  }
  /* Files without a local path are skipped; with none left, no items are offered. */
  GList *items = paths->len ? menu_items((const char *const *)paths->pdata, paths->len, 0) : NULL;
  g_ptr_array_free(paths, TRUE);
  return items;
}

static GList *get_background_items(FmMenuProvider *provider, FM_WINDOW_PARAM FmFileInfo *folder) {
  (void)provider;
  char *path = local_path(folder);
  if (!path) return NULL;
  const char *paths[] = {path};
  /* A folder background reaches the core as a one-path selection with background set. */
  GList *items = menu_items(paths, 1, 1);
  g_free(path);
  return items;
}

static void info_provider_init(gpointer g_iface, gpointer unused) {
  (void)unused;
  FmInfoProviderInterface *iface = g_iface;
  iface->update_file_info = update_file_info;
  iface->cancel_update = cancel_update;
}

static void menu_provider_init(gpointer g_iface, gpointer unused) {
  (void)unused;
  FmMenuProviderInterface *iface = g_iface;
  iface->get_file_items = get_file_items;
  iface->get_background_items = get_background_items;
}

static void orva_provider_class_init(gpointer klass, gpointer unused) {
  (void)klass;
  (void)unused;
}
static void orva_provider_instance_init(GTypeInstance *self, gpointer unused) {
  (void)self;
  (void)unused;
}

ORVA_FM_EXPORT void FM_FN(module_initialize)(GTypeModule *module) {
  static const GTypeInfo info = {
      sizeof(OrvaProviderClass), NULL, NULL, orva_provider_class_init, NULL, NULL,
      sizeof(OrvaProvider),      0,    orva_provider_instance_init, NULL};
  static const GInterfaceInfo info_provider = {info_provider_init, NULL, NULL};
  static const GInterfaceInfo menu_provider = {menu_provider_init, NULL, NULL};
  orva_provider_type = g_type_module_register_type(module, G_TYPE_OBJECT, "OrvaShellProvider" FM_NAME, &info, 0);
  g_type_module_add_interface(module, orva_provider_type, FM_TYPE_INFO_PROVIDER, &info_provider);
  g_type_module_add_interface(module, orva_provider_type, FM_TYPE_MENU_PROVIDER, &menu_provider);
  /* Created only once, even if initialisation runs again. */
  if (!orva_core) orva_core = orva_shell_core_new();
}

ORVA_FM_EXPORT void FM_FN(module_shutdown)(void) {
  /* Only drops the module's reference; menus still held by items keep the core alive. */
  orva_shell_core_free(orva_core);
  orva_core = NULL;
}

ORVA_FM_EXPORT void FM_FN(module_list_types)(const GType **types, int *count) {
  /* Static so the array stays valid after its address is handed back. */
  static GType list[1];
  list[0] = orva_provider_type;
  *types = list;
  *count = 1;
}
