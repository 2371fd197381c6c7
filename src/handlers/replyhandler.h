#pragma once

class Form;
struct Context;
struct ReplyEffects;

// Every event of the serial component: counted; a receive event's bytes are
// shown and decoded by the kind of reply expected.
void MSComm1OnComm(Context& c, int event);

// Writes what a decoded block changes into the boxes, the lamp included.
void applyReplyEffects(Form& f, const ReplyEffects& effects);
