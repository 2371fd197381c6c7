/*
 * Picks the line class for a parsed port name and hands it the fields that class uses; the line
 * comes back unopened, owned by the caller.
 */
#include "line/makeline.h"

#include "line/networklines.h"
#include "line/serialline.h"

std::unique_ptr<Line> makeLine(const PortName& port)
{
    switch (port.kind) {
    case PortName::Kind::TcpStream:
        return std::make_unique<TcpStreamLine>(port.endpoint, port.echo);
    case PortName::Kind::ModbusTcp:
        return std::make_unique<ModbusTcpLine>(port.endpoint);
    case PortName::Kind::Listen:
        return std::make_unique<ListenLine>(port.endpoint, port.dtuId.toUtf8(),
                                            port.dtuHeartbeat.toUtf8(), port.echo);
    // Serial leaves the switch, so the function ends in a return whatever the kind.
    case PortName::Kind::Serial:
        break;
    }
    return std::make_unique<SerialLine>(port.device, port.rs485);
}
