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
</TS>
