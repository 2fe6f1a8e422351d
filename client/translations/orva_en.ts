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
</TS>
