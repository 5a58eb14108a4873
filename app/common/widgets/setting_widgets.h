#pragma once
// Controls shared by the settings tabs and a few dialogs.

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <functional>

class AppContext;

// A bordered drop-down, 42 high: shows `values`, hands back the matching entry of `keys`. An
// initial key that is not among the keys selects the first entry. Choosing the value already
// selected does nothing; two equal shown values always give the first one's key.
class ComboBox : public QComboBox {
  Q_OBJECT
public:
  ComboBox(AppContext& app, QStringList keys, QStringList values, const QString& initialKey,
           std::function<void(const QString& key)> onChanged, bool enabled = true, QWidget* parent = nullptr);

  QString selectedValue() const { return m_selected; }
  // What a pick of that row does (the list's activation).
  void choose(int row);

protected:
  void showPopup() override;
  void wheelEvent(QWheelEvent* event) override;

private:
  QStringList m_keys;
  QStringList m_values;
  QString m_selected;
  std::function<void(const QString&)> m_onChanged;
  bool m_enabled;
};
