// Faults found at the start (see start_faults.h).
#include "synccore/start_faults.h"

#include <string>

#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "synccore/engine_globals.h"
#include "synccore/fault_notice.h"

namespace start_faults {

namespace {

constexpr int kStoreRebuilt = 7715;
constexpr int kCacheRefused = 7716;

void tellStoreRebuilt() {
  if (m_s_db_manager_i == nullptr) return;
  const std::string aside = m_s_db_manager_i->damagedCopy();
  if (aside.empty()) return;
  const fault_notice::Fault fault(fault_notice::kUpload, kStoreRebuilt,
                                  "本地数据库已损坏,已另存并重建,同步记录将重新建立", aside);
  fault_notice::tellOnce("store rebuilt:" + aside, fault, "本地数据库已损坏,已另存并重建:" + aside);
}

void tellCacheRefused() {
  if (m_s_param_manager_i == nullptr) return;
  std::string configured;
  m_s_param_manager_i->getServerValue("orva_params", "temp_dir", std::string(), configured);
  if (configured.empty()) return;
  std::string used;
  // 0: the configured folder is used; otherwise the default one is.
  const bool refused = m_s_param_manager_i->getTempDir(used) != 0;
  m_s_param_manager_i->freeString(used);
  if (!refused) return;
  const fault_notice::Fault fault(fault_notice::kDownload, kCacheRefused, "缓存目录不安全,改用默认缓存目录", configured);
  fault_notice::tellOnce("cache refused:" + configured, fault, "缓存目录不安全,不使用:" + configured);
}

}  // namespace

void tell() {
  tellStoreRebuilt();
  tellCacheRefused();
}

}  // namespace start_faults
