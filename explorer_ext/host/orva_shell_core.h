/* The shell core for the file-manager modules, in C: overlay emblems and the
 * extension's context menu, played as the host does from the registry. */
#ifndef ORVA_SHELL_CORE_H
#define ORVA_SHELL_CORE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OrvaShellCore OrvaShellCore;
typedef struct OrvaShellMenu OrvaShellMenu;

/* One entry of a menu; `parent` is the index of the entry whose submenu
 * holds it, -1 for the top level. */
typedef struct OrvaShellMenuEntry {
  int separator;
  unsigned id;
  const char *text; /* UTF-8 */
  const char *help; /* UTF-8, may be empty */
  int parent;
  int has_submenu;
} OrvaShellMenuEntry;

/* Shows a message box for a command; text and title in UTF-8. */
typedef void (*OrvaMessageBoxFn)(const char *text, const char *title, void *data);

OrvaShellCore *orva_shell_core_new(void);
/* Lets go of the core; it goes once its last menu has gone too. */
void orva_shell_core_free(OrvaShellCore *core);

/* Writes the emblem name of the first overlay claiming the path; 0 when no
 * overlay claims it (or it has no emblem), 1 otherwise. */
int orva_shell_core_emblem(OrvaShellCore *core, const char *path, char *name, size_t size);

/* The menu for the selected paths, or for the background of the folder
 * paths[0]; NULL when there are no entries. The caller holds one reference;
 * a menu keeps its core (and the modules of its handlers) alive. */
OrvaShellMenu *orva_shell_core_menu(OrvaShellCore *core, const char *const *paths, size_t count, int background);
OrvaShellMenu *orva_shell_menu_ref(OrvaShellMenu *menu);
void orva_shell_menu_unref(OrvaShellMenu *menu);
size_t orva_shell_menu_entries(const OrvaShellMenu *menu, const OrvaShellMenuEntry **entries);
/* Runs a command; the handler's result code (negative on failure). */
int orva_shell_menu_invoke(OrvaShellMenu *menu, unsigned id, OrvaMessageBoxFn show, void *data);

#ifdef __cplusplus
}
#endif

#endif
