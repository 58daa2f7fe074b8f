// The worker location is set before anything is drawn.
import './pdf/worker';
import { render } from 'preact';
import { App } from './App';
import './style.css';

const root = document.getElementById('root');
if (root) render(<App />, root);
