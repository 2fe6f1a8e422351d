// A file-manager module loaded as its file manager loads it, asked through
// that file manager's extension interface with a file-info object of its
// own: the emblem each file gets and the menu items of a selection.
#include <gtest/gtest.h>

#include <dlfcn.h>

extern "C" {
#include "explorer_ext/filemanager/fm_api.h"
}
#include "ext_module.h"
#include "overlay_keys.h"
#include "sync_state_writer.h"

using namespace orvatest;

namespace {

// ---- a file-info object: a path, and the emblems it was given ----

GFile* fileLocation(FmFileInfo* f) {
  // Returns a new GFile for the "path" datum that testFile stored; the caller owns it.
  return g_file_new_for_path(static_cast<const char*>(g_object_get_data(G_OBJECT(f), "path")));
}
char* fileUri(FmFileInfo* f) {
  // Returns a newly allocated URI, or null when the path cannot be converted; the error is not
  // reported.
  return g_filename_to_uri(static_cast<const char*>(g_object_get_data(G_OBJECT(f), "path")), nullptr, nullptr);
}
// Every test file claims not to be a directory.
gboolean fileIsDirectory(FmFileInfo*) { return FALSE; }
void fileAddEmblem(FmFileInfo* f, const char* emblem) {
  // Appends a copy of the emblem in the order given; the array frees it with g_free.
  g_ptr_array_add(static_cast<GPtrArray*>(g_object_get_data(G_OBJECT(f), "emblems")), g_strdup(emblem));
}
// Fills the FmFileInfo interface table with the four functions above, once for the test type.
void fileInfoInit(gpointer g_iface, gpointer) {
  auto* iface = static_cast<FmFileInfoInterface*>(g_iface);
  iface->get_location = fileLocation;
  iface->get_uri = fileUri;
  iface->is_directory = fileIsDirectory;
  iface->add_emblem = fileAddEmblem;
}
// Registers, once per process, a plain GObject type that implements FM_TYPE_FILE_INFO, so the
// module can call the functions above through that interface. The name includes FM_NAME, as the
// library loaded below does.
GType testFileType() {
  static GType type = [] {
    GType t = g_type_register_static_simple(G_TYPE_OBJECT, "OrvaTestFile" FM_NAME, sizeof(GObjectClass), nullptr,
                                            sizeof(GObject), nullptr, GTypeFlags(0));
    static const GInterfaceInfo info = {fileInfoInit, nullptr, nullptr};
    g_type_add_interface_static(t, FM_TYPE_FILE_INFO, &info);
    return t;
  }();
  return type;
}
FmFileInfo* testFile(const char* path) {
  GObject* f = static_cast<GObject*>(g_object_new(testFileType(), nullptr));
  // Both data items carry destroy functions, so the final unref frees the path and the emblem
  // array. The caller owns the one reference.
  g_object_set_data_full(f, "path", g_strdup(path), g_free);
  g_object_set_data_full(f, "emblems", g_ptr_array_new_with_free_func(g_free), (GDestroyNotify)g_ptr_array_unref);
  return reinterpret_cast<FmFileInfo*>(f);
}
std::vector<std::string> emblemsOf(FmFileInfo* f) {
  // The array stays owned by the object; its strings are copied out.
  auto* a = static_cast<GPtrArray*>(g_object_get_data(G_OBJECT(f), "emblems"));
  std::vector<std::string> out;
  for (guint i = 0; i < a->len; ++i) out.push_back(static_cast<const char*>(a->pdata[i]));
  return out;
}

// ---- the module, loaded through a type module as the file manager does ----

using InitializeFn = void (*)(GTypeModule*);
using ListTypesFn = void (*)(const GType**, int*);
// Kept global because the load callback receives only the GTypeModule. It must be set before
// g_type_module_use runs that callback.
InitializeFn g_initialize = nullptr;

// Called from g_type_module_use; it lets the library register its types into this type module.
gboolean loadModule(GTypeModule* module) {
  g_initialize(module);
  return TRUE;
}
// Nothing is undone on unload, and the library is never closed.
void unloadModule(GTypeModule*) {}
void typeModuleClassInit(gpointer klass, gpointer) {
  G_TYPE_MODULE_CLASS(klass)->load = loadModule;
  G_TYPE_MODULE_CLASS(klass)->unload = unloadModule;
}

// Lowercases FM_NAME to build both the library path and its symbol prefix. The steps run in order:
// open the library, look up both functions, make and use a type module (which calls the initialise
// function), then list the types. It expects exactly one type and returns a new instance of it.
// Any failure is recorded and returns null.
GObject* createProvider() {
  std::string name = FM_NAME;
  for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
  void* lib = dlopen((binDir() + "/filemanager/liborva-" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(nullptr, lib) << dlerror();
  if (!lib) return nullptr;
  g_initialize = reinterpret_cast<InitializeFn>(dlsym(lib, (name + "_module_initialize").c_str()));
  auto listTypes = reinterpret_cast<ListTypesFn>(dlsym(lib, (name + "_module_list_types").c_str()));
  EXPECT_TRUE(g_initialize && listTypes);
  if (!g_initialize || !listTypes) return nullptr;
  GType moduleType = g_type_register_static_simple(G_TYPE_TYPE_MODULE, "OrvaTestTypeModule", sizeof(GTypeModuleClass),
                                                   typeModuleClassInit, sizeof(GTypeModule), nullptr, GTypeFlags(0));
  auto* module = G_TYPE_MODULE(g_object_new(moduleType, nullptr));
  // Using the module triggers loadModule and so g_initialize, which is why both lookups come
  // first.
  EXPECT_TRUE(g_type_module_use(module));
  const GType* types = nullptr;
  int count = 0;
  listTypes(&types, &count);
  EXPECT_EQ(1, count);
  return count == 1 ? static_cast<GObject*>(g_object_new(types[0], nullptr)) : nullptr;
}

std::string labelOf(FmMenuItem* item) {
  gchar* label = nullptr;
  // g_object_get hands out a copy of the label, which is freed below; a null label becomes "".
  g_object_get(item, "label", &label, nullptr);
  std::string out = label ? label : "";
  g_free(label);
  return out;
}

// The top items as "label: sub, sub".
std::vector<std::string> describe(GList* items) {
  std::vector<std::string> out;
  // Getting "menu" adds a reference to the submenu, released after its children are read. The
  // children list is freed with the module's own list function. An item without a submenu gives
  // just "label:".
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<FmMenuItem*>(l->data);
    std::string line = labelOf(item) + ":";
    FmMenu* submenu = nullptr;
    g_object_get(item, "menu", &submenu, nullptr);
    if (submenu) {
      GList* children = FM_FN(menu_get_items)(submenu);
      for (GList* c = children; c; c = c->next) line += " " + labelOf(static_cast<FmMenuItem*>(c->data));
      FM_FN(menu_item_list_free)(children);
      g_object_unref(submenu);
    }
    out.push_back(line);
  }
  return out;
}

TEST(FileManagerModule, FilesGetTheirEmblemsAndMenuItems) {
  TempDir dir("fm");
  // The registry lives in a temporary file for this test. The server and overlay identifier keys
  // must be registered before the provider is asked for anything.
  ScopedEnv db("ORVA_REGISTRY", dir / "registry.db");
  ovhost::ensureSystemShellKeys();
  ASSERT_EQ(S_OK, extModule().registerServer());
  writeOverlayIdentifierKeys();
  SyncStateWriter writer;
  // /Sync, /Work and /Team are entered with 0 and /Sync/a.txt with 1. Below, a.txt gets the
  // changed emblem, b.txt (absent from the table but under /Sync) gets the synced one, and /Else
  // gets none.
  writer.publish(SyncStateWriter::table({{"/Sync", 0}, {"/Work", 0}, {"/Team", 0}, {"/Sync/a.txt", 1}}));

  GObject* provider = createProvider();
  ASSERT_NE(nullptr, provider);
  ASSERT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(provider, FM_TYPE_INFO_PROVIDER));
  ASSERT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(provider, FM_TYPE_MENU_PROVIDER));
  auto* info = reinterpret_cast<FmInfoProvider*>(provider);
  auto* menus = reinterpret_cast<FmMenuProvider*>(provider);

  const struct {
    const char* path;
    std::vector<std::string> emblems;
  } files[] = {{"/Sync/a.txt", {"orva-changed"}}, {"/Sync/b.txt", {"orva-synced"}}, {"/Else/c.txt", {}}};
  for (const auto& f : files) {
    FmFileInfo* file = testFile(f.path);
    FmOperationHandle* handle = nullptr;
    // The closure does nothing. Taking a reference and sinking it gives the test ownership of the
    // floating closure, and the unref after the call drops it.
    GClosure* done = g_cclosure_new(G_CALLBACK(+[] {}), nullptr, nullptr);
    g_closure_sink(g_closure_ref(done));
    // FM_OPERATION_COMPLETE means the emblems were added during the call, so they are checked at
    // once.
    EXPECT_EQ(FM_OPERATION_COMPLETE, FM_FN(info_provider_update_file_info)(info, file, done, &handle));
    g_closure_unref(done);
    EXPECT_EQ(f.emblems, emblemsOf(file)) << f.path;
    g_object_unref(file);
  }

  // The menu is given only for paths under /test/halvern; the case differs from the /Test/HALVERN
  // spelling used above, but the same root applies.
  FmFileInfo* inside = testFile("/test/halvern/a.txt");
  FmFileInfo* outside = testFile("/elsewhere/a.txt");
  GList* selection = g_list_append(nullptr, inside);
  GList* items = FM_FN(menu_provider_get_file_items)(menus, FM_WINDOW_ARG selection);
  // A file selection gets one top item whose submenu has three entries.
  EXPECT_EQ(std::vector<std::string>{"澜汐云盘: 立刻同步一次(&I) 外链 共享"}, describe(items));
  FM_FN(menu_item_list_free)(items);
  g_list_free(selection);

  // The background of the same location gets only the first entry.
  items = FM_FN(menu_provider_get_background_items)(menus, FM_WINDOW_ARG inside);
  EXPECT_EQ(std::vector<std::string>{"澜汐云盘: 立刻同步一次(&I)"}, describe(items));
  FM_FN(menu_item_list_free)(items);

  selection = g_list_append(nullptr, outside);
  // A selection outside the root gets no list at all.
  EXPECT_EQ(nullptr, FM_FN(menu_provider_get_file_items)(menus, FM_WINDOW_ARG selection));
  g_list_free(selection);

  g_object_unref(inside);
  g_object_unref(outside);
  g_object_unref(provider);
  // Unregistering leaves the shared loaded module without registrations for the following tests.
  ASSERT_EQ(S_OK, extModule().unregisterServer());
}

}  // namespace
