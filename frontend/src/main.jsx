import { createRoot } from 'react-dom/client';
import { LauncherPage } from './LauncherPage.jsx';
import './theme.css';

createRoot(document.getElementById('root')).render(<LauncherPage />);
