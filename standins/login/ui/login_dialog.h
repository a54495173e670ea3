// The login dialog: binds widgets to a LoginForm. Screen texts are UTF-8
// here; the form's texts are GBK and are converted at this boundary.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <map>

#include "standins/login/login_form.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vk::login {

QString FromGbk(const std::string& gbk);
std::string ToGbk(const QString& text);

class LoginDialog : public QDialog {
 public:
  // `picturePath` and `iconPath` are host paths of existing files, or empty
  // (a plain banner with the title replaces a missing picture).
  LoginDialog(LoginForm& form, const QString& title, const QString& picturePath, const QString& iconPath,
              QWidget* parent = nullptr);

  // Shows a refused input; a box titled "错误" unless a test replaces it.
  std::function<void(const QString& text)> showError;

  // Runs the verification of the form's method (the helper libraries and
  // the waiting box); a test may replace it.
  std::function<Verification(const LoginForm& form)> verify;

  // Checks the fields and runs the verification of the chosen method; on
  // success the dialog closes with Accepted and the form holds what was
  // typed and the proof.
  void accept() override;

  QWidget* FieldWidget(Field field) const;
  bool CommunicationShown() const;
  void ShowCommunication(bool shown);

 private:
  void BuildPicture(const QString& title, const QString& picturePath);
  void BuildFields();
  void BuildCommunication();
  void BuildButtons();
  void SetTabOrder();
  void LoadFromForm();
  void StoreToForm();
  void UpdateProxyEnabled();
  void UpdateMethodFields();
  QLineEdit* AddLineEdit(const char* name, int maxLength, Field field);

  LoginForm& form_;
  std::map<Field, QWidget*> fields_;
  QComboBox* method_ = nullptr;
  QFormLayout* fieldsLayout_ = nullptr;
  QLineEdit* dynamicPassword_ = nullptr;
  QLineEdit* keyPin_ = nullptr;
  QLineEdit* customerNo_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* systemCode_ = nullptr;
  QLineEdit* serverAddress_[kServerCount] = {};
  QLineEdit* serverPort_[kServerCount] = {};
  QCheckBox* useProxy_ = nullptr;
  QLineEdit* proxyAddress_ = nullptr;
  QLineEdit* proxyPort_ = nullptr;
  QLineEdit* proxyUser_ = nullptr;
  QLineEdit* proxyPassword_ = nullptr;
  QPushButton* communicationToggle_ = nullptr;
  QGroupBox* communication_ = nullptr;
  QPushButton* loginButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace vk::login
