/* The names of one file manager's extension interface, chosen when the
 * module is compiled: ORVA_FM_NAUTILUS (Nautilus 43), ORVA_FM_CAJA or
 * ORVA_FM_NEMO. The three interfaces are one design under three prefixes;
 * Nautilus 43 alone passes no window to its menu providers. */
#ifndef ORVA_FM_API_H
#define ORVA_FM_API_H

#if defined(ORVA_FM_NAUTILUS)
#include <nautilus-extension.h>
/* Each branch defines the same names, so the module uses FM_FN, the Fm types and the FM_TYPE
   constants without knowing which file manager it is built for. */
#define FM_NAME "Nautilus"
/* FM_FN(menu_new) becomes nautilus_menu_new here, and caja_menu_new or nemo_menu_new in the other
   branches. */
#define FM_FN(name) nautilus_##name
#define FM_TYPE_INFO_PROVIDER NAUTILUS_TYPE_INFO_PROVIDER
#define FM_TYPE_MENU_PROVIDER NAUTILUS_TYPE_MENU_PROVIDER
#define FM_TYPE_FILE_INFO NAUTILUS_TYPE_FILE_INFO
/* What an info provider returns when it finished a file without deferring work. */
#define FM_OPERATION_COMPLETE NAUTILUS_OPERATION_COMPLETE
typedef NautilusFileInfo FmFileInfo;
typedef NautilusFileInfoInterface FmFileInfoInterface;
typedef NautilusInfoProvider FmInfoProvider;
typedef NautilusInfoProviderInterface FmInfoProviderInterface;
typedef NautilusMenuProvider FmMenuProvider;
typedef NautilusMenuProviderInterface FmMenuProviderInterface;
typedef NautilusMenu FmMenu;
typedef NautilusMenuItem FmMenuItem;
typedef NautilusOperationResult FmOperationResult;
typedef NautilusOperationHandle FmOperationHandle;
#define FM_WINDOW_PARAM
#define FM_WINDOW_ARG

#elif defined(ORVA_FM_CAJA)
#include <libcaja-extension/caja-file-info.h>
#include <libcaja-extension/caja-info-provider.h>
#include <libcaja-extension/caja-menu-provider.h>
#include <libcaja-extension/caja-extension-types.h>
/* FM_NAME is appended to the registered type name, so each build registers its own type. */
#define FM_NAME "Caja"
#define FM_FN(name) caja_##name
#define FM_TYPE_INFO_PROVIDER CAJA_TYPE_INFO_PROVIDER
#define FM_TYPE_MENU_PROVIDER CAJA_TYPE_MENU_PROVIDER
#define FM_TYPE_FILE_INFO CAJA_TYPE_FILE_INFO
#define FM_OPERATION_COMPLETE CAJA_OPERATION_COMPLETE
typedef CajaFileInfo FmFileInfo;
/* Caja names its interface structs with Iface; these typedefs hide that from the module. */
typedef CajaFileInfoIface FmFileInfoInterface;
typedef CajaInfoProvider FmInfoProvider;
typedef CajaInfoProviderIface FmInfoProviderInterface;
typedef CajaMenuProvider FmMenuProvider;
typedef CajaMenuProviderIface FmMenuProviderInterface;
typedef CajaMenu FmMenu;
typedef CajaMenuItem FmMenuItem;
typedef CajaOperationResult FmOperationResult;
typedef CajaOperationHandle FmOperationHandle;
/* Menu callbacks here take a window before the files, so the parameter carries its own trailing
   comma and the argument form passes NULL. */
#define FM_WINDOW_PARAM GtkWidget *window,
#define FM_WINDOW_ARG NULL,

#elif defined(ORVA_FM_NEMO)
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-info-provider.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-extension-types.h>
#define FM_NAME "Nemo"
#define FM_FN(name) nemo_##name
#define FM_TYPE_INFO_PROVIDER NEMO_TYPE_INFO_PROVIDER
#define FM_TYPE_MENU_PROVIDER NEMO_TYPE_MENU_PROVIDER
#define FM_TYPE_FILE_INFO NEMO_TYPE_FILE_INFO
#define FM_OPERATION_COMPLETE NEMO_OPERATION_COMPLETE
typedef NemoFileInfo FmFileInfo;
typedef NemoFileInfoInterface FmFileInfoInterface;
typedef NemoInfoProvider FmInfoProvider;
typedef NemoInfoProviderInterface FmInfoProviderInterface;
typedef NemoMenuProvider FmMenuProvider;
typedef NemoMenuProviderInterface FmMenuProviderInterface;
typedef NemoMenu FmMenu;
typedef NemoMenuItem FmMenuItem;
typedef NemoOperationResult FmOperationResult;
typedef NemoOperationHandle FmOperationHandle;
/* The same window parameter as Caja; in the Nautilus branch both macros expand to nothing. */
#define FM_WINDOW_PARAM GtkWidget *window,
#define FM_WINDOW_ARG NULL,

#else
#error "choose the file manager: ORVA_FM_NAUTILUS, ORVA_FM_CAJA or ORVA_FM_NEMO"
#endif

#endif
