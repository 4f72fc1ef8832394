/*
 * Holds one shared context for the machine dialogs and looks up layer and flags on each call, so
 * replacing either pointer takes effect at once.
 */
#include "app/dialogs/MachineDialogContext.h"

#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"

MachineDialogContext& MachineDialogs() {
    static MachineDialogContext context;
    return context;
}

MachineCommandLayer& MachineDialogLayer() {
    MachineCommandLayer* layer = MachineDialogs().layer;
    return layer ? *layer : MachineLayer();
}

MachineStateFlags& MachineDialogFlags() {
    MachineStateFlags* flags = MachineDialogs().flags;
    return flags ? *flags : MachineFlags();
}
