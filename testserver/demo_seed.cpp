/*
 * Makes the demo account once: if the demo user exists, its id is returned and nothing changes.
 * Otherwise it adds that user with files and an empty folder, a second user whose folder is shared
 * with demo, and a group of both that holds one file.
 */
#include "testserver/demo_seed.h"

namespace testserver {

int64_t seedDemo(TestServer& server) {
  if (auto id = server.findUser(kDemoDomain, kDemoUser)) return *id;
  const int64_t demo = server.addUser(kDemoDomain, kDemoUser, kDemoPassword);
  server.putFile(demo, "/欢迎使用澜汐云盘.txt", "欢迎使用澜汐云盘！这个文件在服务器上，登录后同步到本地。\n");
  server.putFile(demo, "/文档/会议纪要.txt", "第一次会议：确定同步目录与选择同步的文件夹。\n");
  server.putFile(demo, "/文档/plan.md", "# Plan\n\n- try the client\n- change a file and watch it upload\n");
  server.mkdir(demo, "/照片");

  const int64_t alice = server.addUser(kDemoDomain, "alice", "alice123");
  const int64_t shared = server.mkdir(alice, "/项目资料");
  server.putFile(alice, "/项目资料/需求说明.txt", "alice 共享给 demo 的文件夹。\n");
  server.share(shared, demo);

  const int64_t group = server.addGroup("研发部");
  server.addGroupMember(group, demo);
  server.addGroupMember(group, alice);
  server.putFile(group, "/设计/架构.txt", "研发部的组文件夹。\n");
  return demo;
}

}  // namespace testserver
