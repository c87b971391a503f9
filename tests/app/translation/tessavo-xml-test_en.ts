<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A few of the window's texts in English, as a translator would give them. -->
<TS version="2.1" language="en" sourcelanguage="tr_TR">
<context>
    <name>TMessage</name>
    <message>
        <source>Bellek yetmedi</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>bilinmeyen işleç &quot;%1&quot;</source>
        <translation>unknown operator &quot;%1&quot;</translation>
    </message>
    <message>
        <source>xpath: %1</source>
        <translation>xpath: %1</translation>
    </message>
    <message>
        <source>%1, %2. karakter</source>
        <translation>%1 at character %2</translation>
    </message>
    <message>
        <source>ifade erken bitiyor</source>
        <translation>the expression ends too soon</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Geçmiş…</source>
        <translation>History…</translation>
    </message>
</context>
<context>
    <name>TMemo</name>
    <message>
        <source>Geri al</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Tümünü seç</source>
        <translation>Select all</translation>
    </message>
</context>
<context>
    <name>Facts</name>
    <message>
        <source>İptal edildi · %1</source>
        <translation>Cancelled · %1</translation>
    </message>
</context>
<context>
    <name>DialogButtons</name>
    <message>
        <source>Vazgeç</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
