#pragma once
// The rounded card that frames a file transfer's jobs and the connection manager's file log.

class AppContext;
class QWidget;

// The child inside a box with the theme's card colour and corner radius 15; the card takes the
// child and follows the window's theme.
QWidget* generateCard(AppContext& app, QWidget* child, QWidget* parent = nullptr);
