// Replies: every event of the serial component, and what a reply changes in the boxes.
#pragma once

#include "serial/serialcomm.h"

class Form;
struct Context;
struct ReplyEffects;

// Every event of the serial component: counted; a receive event's bytes are
// shown and decoded by the kind of reply expected.
void MSComm1OnComm(Context& c, SerialComm::Event event);

// Writes what a decoded block changes into the boxes, the lamp included.
void applyReplyEffects(Form& f, const ReplyEffects& effects);
