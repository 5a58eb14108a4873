#pragma once
// The dialogs of a file transfer (overwrite, remove, rename), put into the window's container as
// the file model's FileTransferDialogs.

class AppContext;

void registerFileTransferDialogs(AppContext& app);
