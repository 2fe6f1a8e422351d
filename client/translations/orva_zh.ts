<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Halvern Orvanta</source>
        <translation>澜汐企业云盘</translation>
    </message>
    <message>
        <source>Windows Sync</source>
        <translation>同步版</translation>
    </message>
    <message>
        <source>Halvern Orvanta Version</source>
        <translation>澜汐企业云盘版本：</translation>
    </message>
</context>
<context>
    <name>CheckUpdateDialog</name>
    <message>
        <source>title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>is update latest version or not?</source>
        <translation>有新的版本,是否更新?</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>是</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>否</translation>
    </message>
    <message>
        <source>ignore</source>
        <translation>忽略</translation>
    </message>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>ErrorWidget</name>
    <message>
        <source>Loading</source>
        <translation>加载中</translation>
    </message>
</context>
<context>
    <name>SyncDialog</name>
    <message>
        <source>closeButton</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>description text</source>
        <translation>本地同步目录</translation>
    </message>
    <message>
        <source>please input sync dir.</source>
        <translation>请选择同步目录：</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Confirm to close</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>If you do not config sync dir, can not continue!</source>
        <translation>如果没有设置同步目录，无法继续登录。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>the directory is error.</source>
        <translation>根目录不可作为同步目录</translation>
    </message>
    <message>
        <source>directory field is blank.</source>
        <translation>同步目录为空</translation>
    </message>
    <message>
        <source>open database error.</source>
        <translation>打开数据库失败</translation>
    </message>
    <message>
        <source>invalid directory.</source>
        <translation>非法目录</translation>
    </message>
</context>
<context>
    <name>SyncDirWidget</name>
    <message>
        <source>Please select director for sync</source>
        <translation>请选择要同步的目录：</translation>
    </message>
    <message>
        <source>Sync dir tree.</source>
        <translation>选择性同步目录</translation>
    </message>
    <message>
        <source>Loading sync dir, Please wating...</source>
        <translation>正在加载，请稍候...</translation>
    </message>
    <message>
        <source>Load sync dir success.</source>
        <translation>加载成功。</translation>
    </message>
    <message>
        <source>Load sync dir failure., Click me for reload.</source>
        <translation>加载失败，单击此处重新加载。</translation>
    </message>
    <message>
        <source>我的文件</source>
        <translation>我的文件</translation>
    </message>
    <message>
        <source>我接收的共享</source>
        <translation>我接收的共享</translation>
    </message>
    <message>
        <source>组文件</source>
        <translation>组文件</translation>
    </message>
    <message>
        <source>Select all item</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Deseelct all item</source>
        <translation>全不选</translation>
    </message>
</context>
<context>
    <name>OrvaWindow</name>
    <message>
        <source>Offline</source>
        <translation>离线：正在重新登录</translation>
    </message>
    <message>
        <source>Offline: the server cannot be reached</source>
        <translation>离线：无法连接服务器</translation>
    </message>
    <message>
        <source>The folder could not be opened. Open it by hand:</source>
        <translation>文件夹无法打开，请手动打开：</translation>
    </message>
    <message>
        <source>The page could not be opened. Open it in a browser by hand:</source>
        <translation>网页无法打开，请在浏览器中手动打开：</translation>
    </message>
    <message>
        <source>SyncTooltip</source>
        <translation>澜汐云盘</translation>
    </message>
    <message>
        <source>files not found, nothing deleted on the server</source>
        <translation>未找到同步目录中的文件,服务端的文件没有删除</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>OpenSyncDir</source>
        <translation>打开本地同步盘</translation>
    </message>
    <message>
        <source>OpenPage</source>
        <translation>进入云盘网站</translation>
    </message>
    <message>
        <source>MistakeDel</source>
        <translation>找回误删除文件</translation>
    </message>
    <message>
        <source>SyncInfo</source>
        <translation>同步信息</translation>
    </message>
    <message>
        <source>SyncSet</source>
        <translation>同步设置</translation>
    </message>
    <message>
        <source>InstantSync</source>
        <translation>立即进行一次同步</translation>
    </message>
    <message>
        <source>PauseSync</source>
        <translation>暂停同步</translation>
    </message>
    <message>
        <source>ContinueSync</source>
        <translation>恢复同步</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Instruction</source>
        <translation>使用说明</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>注册</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于我们</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>ShutDownUntilSyncOver</source>
        <translation>同步完成后关机</translation>
    </message>
    <message>
        <source>CancelShutDown</source>
        <translation>取消自动关机</translation>
    </message>
    <message>
        <source>UpdateTip</source>
        <translation>更新提示</translation>
    </message>
    <message>
        <source>This is the latest version.</source>
        <translation>当前已经是最新版本。</translation>
    </message>
    <message>
        <source>Used</source>
        <translation>已用空间</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>总空间</translation>
    </message>
    <message>
        <source>云盘</source>
        <translation>云盘</translation>
    </message>
    <message>
        <source>进入云盘</source>
        <translation>进入云盘</translation>
    </message>
    <message>
        <source>澜汐云盘</source>
        <translation>澜汐云盘</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>sync finished</source>
        <translation>同步完成</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>connect timed out; error code : 28</source>
        <translation>服务器连接超时，请稍后再试！</translation>
    </message>
    <message>
        <source>not logged in; error code : 608</source>
        <translation>登录已失效，请重新登录。</translation>
    </message>
    <message>
        <source>Login Setting</source>
        <translation>登录设置</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>域名</translation>
    </message>
    <message>
        <source>User</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Remeber</source>
        <translation>记住密码</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>找回密码</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>注册用户</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>澜汐云盘 版权所有</translation>
    </message>
    <message>
        <source>Server Area</source>
        <translation>登录服务器</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>Server Port</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>Https</source>
        <translation>启动Https通信保护</translation>
    </message>
    <message>
        <source>Proxy Area</source>
        <translation>代理设置</translation>
    </message>
    <message>
        <source>ProxyType</source>
        <translation>类型：</translation>
    </message>
    <message>
        <source>No Proxy</source>
        <translation>不使用代理</translation>
    </message>
    <message>
        <source>Use Browser</source>
        <translation>使用浏览器设置</translation>
    </message>
    <message>
        <source>Http</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>Socks4</source>
        <translation>Socks4</translation>
    </message>
    <message>
        <source>Socks5</source>
        <translation>Socks5</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>ProxyUser</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <source>ProxyPassword</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>unknow error.</source>
        <translation>找不到服务器。</translation>
    </message>
    <message>
        <source>Logging....</source>
        <translation>正在登录...</translation>
    </message>
    <message>
        <source>Please type the complete information.</source>
        <translation>请填写完整的登录信息。</translation>
    </message>
    <message>
        <source>Could not find the proxy server; error code : 5</source>
        <translation>服务器连接失败，请稍后再试！</translation>
    </message>
    <message>
        <source>Could not find the server; error code : 6</source>
        <translation>服务器连接失败，请稍后再试！</translation>
    </message>
    <message>
        <source>connect error; error code : 7</source>
        <translation>服务器连接失败，请稍后再试！</translation>
    </message>
    <message>
        <source>information error; error code : 604</source>
        <translation>用户名或密码不正确，请确认后重新输入！</translation>
    </message>
    <message>
        <source>domain not exists; error code : 633</source>
        <translation>域名不存在，请确认后重新输入！</translation>
    </message>
    <message>
        <source>group freezed; error code : 634</source>
        <translation>用户所属组织被冻结！</translation>
    </message>
    <message>
        <source>user freezed; error code : 656</source>
        <translation>用户被冻结！</translation>
    </message>
    <message>
        <source>information incomplte; error code : 670</source>
        <translation>用户名或者密码为空</translation>
    </message>
    <message>
        <source>unknow error; error code : 671</source>
        <translation>服务器连接失败，请稍后再试！</translation>
    </message>
    <message>
        <source>invalid domain; error code : 7900</source>
        <translation>域名必须由数字、英文字母或者下划线组成(3到60个字符)！</translation>
    </message>
    <message>
        <source>invalid user; error code : 7901</source>
        <translation>用户名必须由数字、英文字母或者下划线组成(4到30个字符)！</translation>
    </message>
    <message>
        <source>invalid password; error code : 7902</source>
        <translation>密码长度为6至20位不包含汉字！</translation>
    </message>
    <message>
        <source>the local database cannot be opened or made; error code : 7605</source>
        <translation>本地数据库无法打开或创建，不能同步；错误码：7605</translation>
    </message>
</context>
<context>
    <name>CSyncActionView</name>
    <message>
        <source>SyncInfo</source>
        <translation>同步信息</translation>
    </message>
    <message>
        <source>sync finished</source>
        <translation>同步完成</translation>
    </message>
    <message>
        <source>download completed</source>
        <translation>下载完成</translation>
    </message>
    <message>
        <source>download failure</source>
        <translation>下载失败</translation>
    </message>
    <message>
        <source>downloading</source>
        <translation>正在下载</translation>
    </message>
    <message>
        <source>upload completed</source>
        <translation>上传完成</translation>
    </message>
    <message>
        <source>upload failure</source>
        <translation>上传失败</translation>
    </message>
    <message>
        <source>uploading</source>
        <translation>正在上传</translation>
    </message>
    <message>
        <source>create local dir success</source>
        <translation>创建本地目录成功</translation>
    </message>
    <message>
        <source>create local dir failure</source>
        <translation>创建本地目录失败</translation>
    </message>
    <message>
        <source>create local empty file success</source>
        <translation>创建本地空文件成功</translation>
    </message>
    <message>
        <source>create local empty file failure</source>
        <translation>创建空文件失败</translation>
    </message>
    <message>
        <source>create server dir success</source>
        <translation>创建服务端目录成功</translation>
    </message>
    <message>
        <source>create server dir failure</source>
        <translation>创建服务端目录失败</translation>
    </message>
    <message>
        <source>create server empty file success</source>
        <translation>创建服务端空文件成功</translation>
    </message>
    <message>
        <source>create server empty file failure</source>
        <translation>创建服务端空文件失败</translation>
    </message>
    <message>
        <source>delete local dir success</source>
        <translation>删除本地目录成功</translation>
    </message>
    <message>
        <source>delete local dir failure</source>
        <translation>删除本地目录失败</translation>
    </message>
    <message>
        <source>delete local file success</source>
        <translation>删除本地文件成功</translation>
    </message>
    <message>
        <source>delete local file failure</source>
        <translation>删除本地文件失败</translation>
    </message>
    <message>
        <source>delete server dir success</source>
        <translation>删除服务端目录成功</translation>
    </message>
    <message>
        <source>delete server dir failure</source>
        <translation>删除服务端目录失败</translation>
    </message>
    <message>
        <source>delete server file success</source>
        <translation>删除服务端文件成功</translation>
    </message>
    <message>
        <source>delete server file failure</source>
        <translation>删除服务端文件失败</translation>
    </message>
    <message>
        <source>rename local dir success</source>
        <translation>重命名本地目录成功</translation>
    </message>
    <message>
        <source>rename local dir failure</source>
        <translation>重命名本地目录失败</translation>
    </message>
    <message>
        <source>rename local file success</source>
        <translation>重命名本地文件成功</translation>
    </message>
    <message>
        <source>rename local file failure</source>
        <translation>重命名本地文件失败</translation>
    </message>
    <message>
        <source>rename server dir success</source>
        <translation>重命名服务端目录成功</translation>
    </message>
    <message>
        <source>rename server dir failure</source>
        <translation>重命名服务端目录失败</translation>
    </message>
    <message>
        <source>rename server file success</source>
        <translation>重命名服务端文件成功</translation>
    </message>
    <message>
        <source>rename server file failure</source>
        <translation>重命名服务端文件失败</translation>
    </message>
    <message>
        <source>modify local file success</source>
        <translation>修改本地文件成功</translation>
    </message>
    <message>
        <source>modify local file failure</source>
        <translation>修改本地文件失败</translation>
    </message>
    <message>
        <source>modify server file success</source>
        <translation>修改服务端文件成功</translation>
    </message>
    <message>
        <source>modify server file failure</source>
        <translation>修改服务端文件失败</translation>
    </message>
    <message>
        <source>file size exceeds the maximum limit</source>
        <translation>文件超过最大限制</translation>
    </message>
    <message>
        <source>file size exceeds the maximum limit not upload</source>
        <translation>文件超过最大限制(不能上传)</translation>
    </message>
    <message>
        <source>file size exceeds the maximum limit not download</source>
        <translation>文件超过最大限制(不能下载)</translation>
    </message>
    <message>
        <source>upload file not enough space</source>
        <translation>上传文件失败(可用空间不足)</translation>
    </message>
    <message>
        <source>files not found, nothing deleted on the server</source>
        <translation>未找到同步目录中的文件,服务端的文件没有删除</translation>
    </message>
    <message>
        <source>Pathname</source>
        <translation>路径名</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Actiontime</source>
        <translation>操作时间</translation>
    </message>
    <message>
        <source>Sync Intact</source>
        <translation>同步完成</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>正在同步</translation>
    </message>
    <message>
        <source>Sync Failed</source>
        <translation>同步失败</translation>
    </message>
    <message>
        <source>Sync All</source>
        <translation>全部同步</translation>
    </message>
    <message>
        <source>closeButton</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>CSyncInfoDialog</name>
    <message>
        <source>offline</source>
        <translation>离线：正在重新登录</translation>
    </message>
    <message>
        <source>offline: the server cannot be reached</source>
        <translation>离线：无法连接服务器</translation>
    </message>
    <message>
        <source>sync completed</source>
        <translation>同步完成</translation>
    </message>
    <message>
        <source>all sync size</source>
        <translation>同步文件</translation>
    </message>
    <message>
        <source>completed sync size</source>
        <translation>已完成同步</translation>
    </message>
    <message>
        <source>sync information</source>
        <translation>详细同步信息</translation>
    </message>
    <message>
        <source>closeButton</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>SettingDialog</name>
    <message>
        <source>Halvern Orvanta</source>
        <comment>AutoStartName</comment>
        <translation>澜汐云盘</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Basic</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>传输</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>代理</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>InComputer</source>
        <translation>在我的电脑中显示“澜汐云盘”系统盘符</translation>
    </message>
    <message>
        <source>AutoSync</source>
        <translation>启动自动同步</translation>
    </message>
    <message>
        <source>Https</source>
        <translation>启动Https通信保护</translation>
    </message>
    <message>
        <source>isAutoStart</source>
        <translation>开机后自动启动云盘</translation>
    </message>
    <message>
        <source>Languages</source>
        <translation>语言：</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>重置密码</translation>
    </message>
    <message>
        <source>User Space</source>
        <translation>空间配额</translation>
    </message>
    <message>
        <source>SyncDir</source>
        <translation>同步目录</translation>
    </message>
    <message>
        <source>Migration</source>
        <translation>迁移</translation>
    </message>
    <message>
        <source>Buffer Manage</source>
        <translation>缓存设置</translation>
    </message>
    <message>
        <source>Buffer Manage Description</source>
        <translation>修改缓存目录后，下次运行时生效</translation>
    </message>
    <message>
        <source>Set Buffer</source>
        <translation>设置缓存目录</translation>
    </message>
    <message>
        <source>Clear Buffer</source>
        <translation>立即清理</translation>
    </message>
    <message>
        <source>ThreadNum</source>
        <translation>线程数：</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>服务器地址：</translation>
    </message>
    <message>
        <source>Server Port</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度限制</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传速度：</translation>
    </message>
    <message>
        <source>KB/s</source>
        <translation>KB/s</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载速度：</translation>
    </message>
    <message>
        <source>Proxy Types</source>
        <translation>类型：</translation>
    </message>
    <message>
        <source>No Proxy</source>
        <translation>不使用代理</translation>
    </message>
    <message>
        <source>Use Browser</source>
        <translation>使用浏览器设置</translation>
    </message>
    <message>
        <source>Http</source>
        <translation>Http</translation>
    </message>
    <message>
        <source>Socks4</source>
        <translation>Socks4</translation>
    </message>
    <message>
        <source>Socks5</source>
        <translation>Socks5</translation>
    </message>
    <message>
        <source>Proxy IP</source>
        <translation>服务器：</translation>
    </message>
    <message>
        <source>Proxy Port</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>Proxy User</source>
        <translation>用户：</translation>
    </message>
    <message>
        <source>Porxy Password</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>云盘</source>
        <translation>云盘</translation>
    </message>
    <message>
        <source>进入云盘</source>
        <translation>进入云盘</translation>
    </message>
    <message>
        <source>我的云盘</source>
        <translation>澜汐云盘</translation>
    </message>
    <message>
        <source>questionTitle</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>questionText</source>
        <translation>确认删除？</translation>
    </message>
    <message>
        <source>Migrating...</source>
        <translation>迁移中...</translation>
    </message>
    <message>
        <source>Illegal Sync dir.</source>
        <translation>目录非法</translation>
    </message>
</context>
<context>
    <name>StatusWindow</name>
    <message>
        <source>SyncTooltip</source>
        <translation>澜汐云盘</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>菜单</translation>
    </message>
</context>
</TS>
