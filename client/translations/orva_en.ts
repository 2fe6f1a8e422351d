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
</TS>
