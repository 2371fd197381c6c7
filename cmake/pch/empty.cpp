// The translation unit a group's precompiled header is made from.
