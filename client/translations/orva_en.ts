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
</TS>
