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
</TS>
