<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AboutDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Halvern Orvanta</source>
        <translation>Halvern Orvanta</translation>
    </message>
    <message>
        <source>Windows Sync</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>Halvern Orvanta Version</source>
        <translation>Halvern Orvanta Version</translation>
    </message>
</context>
<context>
    <name>SyncDialog</name>
    <message>
        <source>closeButton</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>description text</source>
        <translation>Sync Directory</translation>
    </message>
    <message>
        <source>please input sync dir.</source>
        <translation>Please input sync dir:</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Confirm to close</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>If you do not config sync dir, can not continue!</source>
        <translation>If you do not config sync dir, can not continue!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>the directory is error.</source>
        <translation>The root directory is not allowed.</translation>
    </message>
    <message>
        <source>directory field is blank.</source>
        <translation>Directory field is blank.</translation>
    </message>
</context>
<context>
    <name>SyncDirWidget</name>
    <message>
        <source>Please select director for sync</source>
        <translation>Please select directory for sync.</translation>
    </message>
    <message>
        <source>Sync dir tree.</source>
        <translation>Sync dir tree.</translation>
    </message>
    <message>
        <source>Loading sync dir, Please wating...</source>
        <translation>Loading sync dir, Please wating...</translation>
    </message>
    <message>
        <source>Load sync dir success.</source>
        <translation>Load sync dir success.</translation>
    </message>
    <message>
        <source>Load sync dir failure., Click me for reload.</source>
        <translation>Load sync dir failure, Click me for reload.</translation>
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
        <translation>All</translation>
    </message>
    <message>
        <source>Deseelct all item</source>
        <translation>None</translation>
    </message>
</context>
<context>
    <name>OrvaWindow</name>
    <message>
        <source>Offline</source>
        <translation>Offline: logging in again</translation>
    </message>
    <message>
        <source>SyncTooltip</source>
        <translation>Halvern Orvanta</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>OpenSyncDir</source>
        <translation>Orvanta</translation>
    </message>
    <message>
        <source>OpenPage</source>
        <translation>Home Page</translation>
    </message>
    <message>
        <source>MistakeDel</source>
        <translation>Undelete</translation>
    </message>
    <message>
        <source>SyncInfo</source>
        <translation>Sync Information</translation>
    </message>
    <message>
        <source>InstantSync</source>
        <translation>Sync Now</translation>
    </message>
    <message>
        <source>PauseSync</source>
        <translation>PauseSync</translation>
    </message>
    <message>
        <source>ContinueSync</source>
        <translation>ContinueSync</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>ShutDownUntilSyncOver</source>
        <translation>Sync and Power-off</translation>
    </message>
    <message>
        <source>CancelShutDown</source>
        <translation>CancelShutDown</translation>
    </message>
    <message>
        <source>UpdateTip</source>
        <translation>UpdateTip</translation>
    </message>
    <message>
        <source>This is the latest version.</source>
        <translation>This is the latest version.</translation>
    </message>
    <message>
        <source>云盘</source>
        <translation>Orvanta</translation>
    </message>
    <message>
        <source>进入云盘</source>
        <translation>Enter Orvanta</translation>
    </message>
    <message>
        <source>澜汐云盘</source>
        <translation>Orvanta</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>connect timed out; error code : 28</source>
        <translation>The server did not answer in time!</translation>
    </message>
    <message>
        <source>not logged in; error code : 608</source>
        <translation>The login has ended; please log in again.</translation>
    </message>
    <message>
        <source>Login Setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Domain</translation>
    </message>
    <message>
        <source>User</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Remeber</source>
        <translation>Remember</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Forgot</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Orvanta cloud disk. All rights reserved.</translation>
    </message>
    <message>
        <source>Server Area</source>
        <translation>Login setting</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>Server Port</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Https</source>
        <translation>Activate Https</translation>
    </message>
    <message>
        <source>Proxy Area</source>
        <translation>Proxy Setting</translation>
    </message>
    <message>
        <source>ProxyType</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>No Proxy</source>
        <translation>No Proxy</translation>
    </message>
    <message>
        <source>Use Browser</source>
        <translation>Use Broswer</translation>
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
        <source>Address</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>ProxyUser</source>
        <translation>User</translation>
    </message>
    <message>
        <source>ProxyPassword</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>unknow error.</source>
        <translation>Could not find the server.</translation>
    </message>
    <message>
        <source>Logging....</source>
        <translation>Logging...</translation>
    </message>
    <message>
        <source>Please type the complete information.</source>
        <translation>The information below must be completed in FULL.</translation>
    </message>
    <message>
        <source>Could not find the proxy server; error code : 5</source>
        <translation>Failed to connect to server!</translation>
    </message>
    <message>
        <source>Could not find the server; error code : 6</source>
        <translation>Failed to connect to server!</translation>
    </message>
    <message>
        <source>connect error; error code : 7</source>
        <translation>Failed to connect to server!</translation>
    </message>
    <message>
        <source>information error; error code : 604</source>
        <translation>User name or password is incorrect!</translation>
    </message>
    <message>
        <source>domain not exists; error code : 633</source>
        <translation>Domain does not exist!</translation>
    </message>
    <message>
        <source>group freezed; error code : 634</source>
        <translation>User belongs organization is frozen!</translation>
    </message>
    <message>
        <source>user freezed; error code : 656</source>
        <translation>User is frozen!</translation>
    </message>
    <message>
        <source>information incomplte; error code : 670</source>
        <translation>Information incomplte</translation>
    </message>
    <message>
        <source>unknow error; error code : 671</source>
        <translation>Could not find the server.</translation>
    </message>
    <message>
        <source>invalid domain; error code : 7900</source>
        <translation>Domain is illegal!</translation>
    </message>
    <message>
        <source>invalid user; error code : 7901</source>
        <translation>User name is illegal!</translation>
    </message>
    <message>
        <source>invalid password; error code : 7902</source>
        <translation>Password is illegal!</translation>
    </message>
    <message>
        <source>the local database cannot be opened or made; error code : 7605</source>
        <translation>The local database cannot be opened or made, so nothing is synchronised; error code : 7605</translation>
    </message>
</context>
<context>
    <name>CSyncActionView</name>
    <message>
        <source>SyncInfo</source>
        <translation>Sync Information</translation>
    </message>
    <message>
        <source>closeButton</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>CSyncInfoDialog</name>
    <message>
        <source>offline</source>
        <translation>Offline: logging in again</translation>
    </message>
    <message>
        <source>offline: the server cannot be reached</source>
        <translation>Offline: the server cannot be reached</translation>
    </message>
    <message>
        <source>closeButton</source>
        <translation>Close</translation>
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
        <translation>Setting</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Basic</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Transfer</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>InComputer</source>
        <translation>Show "Ovranta" System disk descriptor</translation>
    </message>
    <message>
        <source>AutoSync</source>
        <translation>Activate self-synchronizing</translation>
    </message>
    <message>
        <source>Https</source>
        <translation>Activate Https</translation>
    </message>
    <message>
        <source>isAutoStart</source>
        <translation>Activate power-on self-starting</translation>
    </message>
    <message>
        <source>Languages</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>Reset Password</translation>
    </message>
    <message>
        <source>User Space</source>
        <translation>Space Quota</translation>
    </message>
    <message>
        <source>SyncDir</source>
        <translation>Sync Directory</translation>
    </message>
    <message>
        <source>Migration</source>
        <translation>Migration</translation>
    </message>
    <message>
        <source>Buffer Manage</source>
        <translation>Buffer Setting</translation>
    </message>
    <message>
        <source>Buffer Manage Description</source>
        <translation>If you modify buffer dir, need to restart.</translation>
    </message>
    <message>
        <source>Set Buffer</source>
        <translation>Set Buffer</translation>
    </message>
    <message>
        <source>Clear Buffer</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>ThreadNum</source>
        <translation>Thread Number:</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Server IP:</translation>
    </message>
    <message>
        <source>Server Port</source>
        <translation>Server Port:</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Speed Limit</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Upload:</translation>
    </message>
    <message>
        <source>KB/s</source>
        <translation>KB/S</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download:</translation>
    </message>
    <message>
        <source>Proxy Types</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>No Proxy</source>
        <translation>No Proxy</translation>
    </message>
    <message>
        <source>Use Browser</source>
        <translation>Use Broswer</translation>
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
        <translation>IP:</translation>
    </message>
    <message>
        <source>Proxy Port</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Proxy User</source>
        <translation>User:</translation>
    </message>
    <message>
        <source>Porxy Password</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>云盘</source>
        <translation>Orvanta</translation>
    </message>
    <message>
        <source>进入云盘</source>
        <translation>Enter Orvanta</translation>
    </message>
    <message>
        <source>我的云盘</source>
        <translation>Orvanta</translation>
    </message>
    <message>
        <source>questionTitle</source>
        <translation>Comfirm</translation>
    </message>
    <message>
        <source>questionText</source>
        <translation>Sure to delete？</translation>
    </message>
    <message>
        <source>Migrating...</source>
        <translation>Migrating...</translation>
    </message>
</context>
<context>
    <name>StatusWindow</name>
    <message>
        <source>SyncTooltip</source>
        <translation>Halvern Orvanta</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
</context>
</TS>
