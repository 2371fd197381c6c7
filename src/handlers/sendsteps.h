// Sending: the steps by which a request goes out.
#pragma once

#include "modbus/requests.h"

struct Context;

// The steps by which a request goes out. The parameter write and the address
// commands run them all, in sendRequest's order; the read request uses some of
// them in an order of its own.
void ExpectReply(Context& c, PendingKind kind, qint16 length);
// Mutes receive events and discards what is waiting.
void ResetReceive(Context& c);
// CRC into bytes 6 and 7, kept in HiByte and LoByte too.
void SealFrame(Context& c, Frame& frame);
void BuildFrameText(Context& c, const Frame& frame);
void ArmReceive(Context& c, int threshold);
void ShowFrameText(Context& c);
// Green lamp and the write on an open port, the red lamp and nothing written on a closed one.
void SendIfOpen(Context& c, const Frame& frame);

// The full sequence for an accepted request; a rejected one shows its message and sends nothing.
void sendRequest(Context& c, Request request);
