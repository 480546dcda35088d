<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ErasePrivateFragments</name>
    <message>
        <source>erasePrivateFragments.title</source>
        <translation>Erase App Fragments</translation>
    </message>
    <message>
        <source>erasePrivateFragments.tooltips</source>
        <translation>Apps keep caches, logs and leftovers of what you did in them. Scan backs the device up first, then measures what each app keeps, so that only the apps whose data has grown since the last erase are offered.</translation>
    </message>
    <message>
        <source>privateFragment.title</source>
        <translation>These apps keep data worth erasing. Tick the ones to clean; the device restores its fresh backup, which leaves their caches behind, and restarts.</translation>
    </message>
</context>
</TS>
