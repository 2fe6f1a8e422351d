#pragma once
// The transfer library's places on this computer: the download cache, where
// the work files of downloads and uploads wait (a folder of this user alone,
// 0700), and the sync folder, below which no transfer passes a symbolic
// link (platform/beneath.h).
#include <string>

// `configured` when it is, or can be made, a folder of this user that no
// one else may write to; otherwise (a link, another user's folder, one that
// others may write to) the refusal is logged and the default cache,
// $XDG_CACHE_HOME/orvanta/orva.cache, is made and returned instead.
std::string privateCacheFolder(const std::string& configured);

// Names the parameter store's sync folder as this library's boundary and
// returns it (UTF-8; empty without a store or a sync folder).
std::string confineToSyncFolder();
