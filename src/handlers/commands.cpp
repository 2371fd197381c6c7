// Parameter and address commands: "设置", "执行" and "读地址".

#include "handlers/commands.h"

#include "form/context.h"
#include "form/form.h"
#include "handlers/sendsteps.h"
#include "modbus/requests.h"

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
    sendRequest(c, readAddress());
}
