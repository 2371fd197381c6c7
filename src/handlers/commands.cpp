// Parameter and address commands: "设置", "执行" and "读地址".

#include "handlers/commands.h"

#include "form/context.h"
#include "form/form.h"
#include "form/messageboxes.h"
#include "handlers/sendsteps.h"
#include "modbus/requests.h"
#include "serial/serialcomm.h"

#include <QLineEdit>

void cmdSetClick(Context& c, int index)
{
    sendRequest(
        c, parameterWrite(index, c.form.txtValue[index + 2]->text(), c.form.txtStationID->text()));
}

void cmdChangeIDClick(Context& c)
{
    sendRequest(c, changeAddress(c.form.txtSetID[0]->text(), c.form.txtSetID[1]->text()));
}

void cmdReadAddClick(Context& c)
{
    // The address is the first byte of the sensor's own reply; a Modbus TCP gateway
    // answers with the unit it was asked for (250), which would pass for the address.
    if (c.comm.isModbusTcp()) {
        c.boxes.show(QStringLiteral(
            "Modbus TCP 网关的应答里只有所问的单元号，没有传感器自己的地址：请在串口、"
            "串口服务器或 DTU 上读地址。"));
        return;
    }
    sendRequest(c, readAddress());
}
